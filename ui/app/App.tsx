// The application's root component: the shell's root view with the screens and hook sources of
// the composition root.

import { RootView } from "../shell/App";
import { appHookSources, screens } from "./compose";

export function App() {
  return <RootView screens={screens} hooks={appHookSources} />;
}
