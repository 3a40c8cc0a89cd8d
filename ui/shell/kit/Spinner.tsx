export function Spinner({ className = "" }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={`inline-block size-[1rem] shrink-0 animate-spin rounded-full border-2 border-border-strong border-t-accent ${className}`}
    />
  );
}
