import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";

import { Modal } from "./Modal";

function Opener({ children, onClose }: { children?: ReactNode; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      <button type="button">elsewhere</button>
      {open ? (
        <Modal
          title="Title"
          ariaLabel="Close support"
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
        >
          {children}
        </Modal>
      ) : null}
    </>
  );
}

describe("modal focus", () => {
  it("takes the focus on opening and gives it back to the opener on closing", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "open" });
    await user.click(opener);
    expect(document.activeElement).toBe(screen.getByRole("dialog", { name: "Close support" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab and Shift+Tab on the only button", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole("button", { name: "open" }));
    const close = screen.getByRole("button", { name: "Close support" });
    await user.tab();
    expect(document.activeElement).toBe(close);
    await user.tab();
    expect(document.activeElement).toBe(close);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(close);
  });

  it("wraps from the last focusable element to the first and back", async () => {
    const user = userEvent.setup();
    render(
      <Opener>
        <input aria-label="name" />
        <button type="button" disabled>
          disabled
        </button>
        <a href="#x">link</a>
        <div tabIndex={-1}>not focusable</div>
      </Opener>,
    );
    await user.click(screen.getByRole("button", { name: "open" }));
    const close = screen.getByRole("button", { name: "Close support" });
    const link = screen.getByRole("link", { name: "link" });
    // Shift+Tab on the panel itself goes to the last.
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(link);
    await user.tab();
    expect(document.activeElement).toBe(close);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(link);
  });

  it("brings the focus back inside when it has left the panel", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole("button", { name: "open" }));
    screen.getByRole("button", { name: "elsewhere" }).focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close support" }));
  });
});

describe("closing the modal", () => {
  it("closes on Escape even when the focus is outside it", async () => {
    const onClose = vi.fn();
    render(<Opener onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "open" }));
    screen.getByRole("button", { name: "elsewhere" }).focus();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a click on the dimmed layer, not on a click inside the panel", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(
      <Opener onClose={onClose}>
        <p>content</p>
      </Opener>,
    );
    await user.click(screen.getByRole("button", { name: "open" }));
    await user.click(screen.getByText("content"));
    await user.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector("[data-modal-layer]")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes from its close button, which carries the accessible label", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Opener onClose={onClose} />);
    await user.click(screen.getByRole("button", { name: "open" }));
    await user.click(screen.getByRole("button", { name: "Close support" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the modal's actions", () => {
  it("stand in a footer outside the scrolling body and take part in the focus cycle", async () => {
    const user = userEvent.setup();
    render(
      <Modal title="Title" ariaLabel="Close" onClose={() => {}} footer={<button type="button">Save</button>}>
        <p>{"A long body. ".repeat(200)}</p>
      </Modal>,
    );
    const save = screen.getByRole("button", { name: "Save" });
    const footer = save.closest("[data-modal-footer]");
    expect(footer).not.toBeNull();
    expect(footer!.previousElementSibling?.className).toContain("overflow-y-auto");
    expect(footer!.previousElementSibling?.contains(save)).toBe(false);
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(save);
  });
});
