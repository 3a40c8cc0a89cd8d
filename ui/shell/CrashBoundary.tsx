// Replaces the whole interface with a restart screen when rendering fails anywhere below it.
// The founder's work lives in the persisted stores and the product folders, so a reload loses
// nothing that was saved.

import { Component, type ErrorInfo, type ReactNode } from "react";

import { i18n } from "../i18n";
import { documentActions } from "./documentActions";
import { PrimaryButton } from "./kit/buttons";

interface CrashBoundaryState {
  hasError: boolean;
}

export class CrashBoundary extends Component<{ children?: ReactNode }, CrashBoundaryState> {
  override state: CrashBoundaryState = { hasError: false };

  static getDerivedStateFromError(): CrashBoundaryState {
    return { hasError: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[nirab] UI crash:", error, info.componentStack);
  }

  private restart = () => {
    this.setState({ hasError: false });
    documentActions.reload();
  };

  override render() {
    if (!this.state.hasError) return this.props.children;
    // Straight from the dictionaries: the translation hook's provider may be what failed.
    return (
      <div
        role="alert"
        className="flex min-h-screen flex-col items-center justify-center gap-(--spacing-lg) bg-bg-canvas px-(--spacing-xl) text-center text-text-primary"
      >
        <h1 className="font-serif text-3xl leading-tight">{i18n.t("crash.title")}</h1>
        <p className="max-w-[32rem] leading-relaxed text-text-secondary">{i18n.t("crash.body")}</p>
        <PrimaryButton onClick={this.restart}>{i18n.t("crash.restart")}</PrimaryButton>
      </div>
    );
  }
}
