import type { ReactNode } from "react";

import { parseInlineMarkup, parseRichText, type RichBlock } from "./richText";

export function renderInlineMarkup(text: string): ReactNode[] {
  return parseInlineMarkup(text).map((span, index) => {
    switch (span.kind) {
      case "bold":
        return (
          <strong key={index} className="font-semibold text-text-primary">
            {span.text}
          </strong>
        );
      case "italic":
        return <em key={index}>{span.text}</em>;
      case "code":
        return (
          <code key={index} className="rounded-sm bg-bg-raised px-(--spacing-xs) font-mono text-[0.92em]">
            {span.text}
          </code>
        );
      default:
        return span.text;
    }
  });
}

function renderBlock(block: RichBlock, index: number): ReactNode {
  switch (block.kind) {
    case "code":
      return (
        <pre
          key={index}
          className="overflow-x-auto rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md) font-mono text-[13px] leading-[1.5]"
        >
          <code>{block.code}</code>
        </pre>
      );
    case "rule":
      return <hr key={index} className="border-border-subtle" />;
    case "heading":
      if (block.level === 1) {
        return (
          <h3 key={index} className="font-serif text-xl leading-snug text-text-primary">
            {renderInlineMarkup(block.text)}
          </h3>
        );
      }
      return block.level === 2 ? (
        <h4 key={index} className="text-lg font-semibold text-text-primary">
          {renderInlineMarkup(block.text)}
        </h4>
      ) : (
        <h5 key={index} className="text-base font-semibold text-text-primary">
          {renderInlineMarkup(block.text)}
        </h5>
      );
    case "list":
      return (
        <ul key={index} className="flex list-disc flex-col gap-(--spacing-xs) pl-(--spacing-xl)">
          {block.items.map((item, itemIndex) => (
            <li key={itemIndex}>{renderInlineMarkup(item)}</li>
          ))}
        </ul>
      );
    case "paragraph":
      return (
        <p key={index} className="leading-relaxed">
          {renderInlineMarkup(block.text)}
        </p>
      );
  }
}

export function renderRichTextBlocks(source: string): ReactNode[] {
  return parseRichText(source).map(renderBlock);
}

export function RichText({ source, className = "" }: { source: string; className?: string }) {
  return <div className={`flex flex-col gap-(--spacing-md) ${className}`}>{renderRichTextBlocks(source)}</div>;
}
