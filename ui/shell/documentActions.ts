// Document-level actions, behind an object so that tests can watch them (jsdom cannot navigate).
export const documentActions = {
  reload(): void {
    window.location.reload();
  },
};
