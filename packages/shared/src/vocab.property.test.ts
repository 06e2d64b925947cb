import { describe, expect, it } from "vitest";
import { forAll } from "./random.test-util";
import { facetValue } from "./schemas";
import { FACET_SLUG_MAX_LENGTH, humanize, slugifyFacetValue } from "./vocab";

describe("the facet slug, for any typed text", () => {
  it("is empty or a value the server stores, and slugging it again changes nothing", () => {
    const rule = facetValue();
    forAll("facet slug", (random) => {
      const typed = random.chance(0.2) ? random.text(120) : random.text();
      const slug = slugifyFacetValue(typed);
      if (slug !== "") {
        expect(rule.check(slug, "value", [])).toBe(slug);
        expect(slug.length).toBeLessThanOrEqual(FACET_SLUG_MAX_LENGTH);
      }
      expect(slugifyFacetValue(slug)).toBe(slug);
      // Readable again: the words of the slug, one space between each.
      expect(humanize(slug).toLowerCase().replaceAll(" ", "-")).toBe(slug);
    });
  }, 60_000);
});
