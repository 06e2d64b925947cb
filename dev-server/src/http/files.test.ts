import { expect, it } from "vitest";
import { parseRange } from "./files";

it("reads one byte range against the file's size", () => {
  const cases: [string | undefined, number, ReturnType<typeof parseRange>][] = [
    [undefined, 100, null],
    ["bytes=0-9", 100, { start: 0, end: 9 }],
    ["bytes=90-", 100, { start: 90, end: 99 }],
    ["bytes=90-500", 100, { start: 90, end: 99 }],
    ["bytes=-10", 100, { start: 90, end: 99 }],
    ["bytes=-500", 100, { start: 0, end: 99 }],
    ["bytes=100-", 100, "unsatisfiable"],
    ["bytes=-0", 100, "unsatisfiable"],
    ["bytes=0-", 0, "unsatisfiable"],
    // Not understood, reversed or several ranges: the whole file is sent.
    ["bytes=9-0", 100, null],
    ["bytes=0-1,5-6", 100, null],
    ["items=0-9", 100, null],
    ["bytes=-", 100, null],
  ];
  for (const [header, size, expected] of cases) {
    expect(parseRange(header, size), `${header} of ${size}`).toEqual(expected);
  }
});
