// The shape of the text dictionaries. Each area of the interface keeps its texts in its own pair
// of files, `tr/<area>.ts` and `en/<area>.ts`, whose default export is an object of groups; the
// files of one language are combined into the one namespace that i18next looks keys up in.

export type DictionaryValue = string | readonly string[] | { readonly [key: string]: DictionaryValue };

export type DictionaryGroup = { readonly [key: string]: DictionaryValue };

// One area file: groups by name (`update`, `preferences` ...), each group owned by one area.
export type DictionaryArea = { readonly [group: string]: DictionaryGroup | string };

// The English file of an area is written `satisfies SameShape<typeof tr>`, so a key missing or
// extra on either side fails to compile. Placeholder names are checked by the parity test.
export type SameShape<T> = T extends string
  ? string
  : T extends readonly string[]
    ? readonly string[]
    : { readonly [K in keyof T]: SameShape<T[K]> };
