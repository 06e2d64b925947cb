// A simple, deterministic run-of-show suggestion: facets are hard match terms, signals rank, and
// the plan is filled up to the meeting's length.
import type { BuyerContext, ManifestItem, RunOfShowArc } from "@halvex/shared/domain";
import { humanize } from "@halvex/shared/vocab";
import { plural } from "@halvex/shared/format";

export interface SuggestionSlot {
  itemId: string;
  arc: RunOfShowArc;
  reason: string;
}

export interface Suggestion {
  slots: SuggestionSlot[];
  notes: string[];
  totalSeconds: number;
  targetSeconds: number;
}

export interface SuggestOptions {
  /** At most this many items per service line. */
  maxPerServiceLine?: number;
  /** At most one item per client. */
  uniqueClients?: boolean;
}

interface Candidate {
  item: ManifestItem;
  score: number;
  seconds: number;
  matches: string[];
  answered: string[];
}

const STAGE_SIGNAL = {
  "pre-launch": "wowFactor",
  "pre-sales": "crowdPleaser",
  construction: "technicalDepth",
  "post-handover": "dealCloser",
  operating: "dealCloser",
} as const;

// A region tagged "global" answers any region the buyer names.
function regionMatches(item: ManifestItem, region: string): boolean {
  const regions = item.tags.facets.regions;
  return regions.includes(region) || regions.includes("global");
}

function matchesHardTerms(item: ManifestItem, context: BuyerContext): boolean {
  const { facets } = item.tags;
  if (context.sector !== null && !facets.sectors.includes(context.sector)) return false;
  if (context.serviceLine !== null && !facets.serviceLines.includes(context.serviceLine)) {
    return false;
  }
  if (context.region !== null && !regionMatches(item, context.region)) return false;
  return true;
}

function score(item: ManifestItem, context: BuyerContext): Candidate {
  const { facets, signals } = item.tags;
  const matches: string[] = [];
  let total = 0;
  if (context.sector !== null && facets.sectors.includes(context.sector)) {
    total += 4;
    matches.push(`made for ${humanize(context.sector)}`);
  }
  if (context.serviceLine !== null && facets.serviceLines.includes(context.serviceLine)) {
    total += 4;
    matches.push(`shows ${humanize(context.serviceLine)}`);
  }
  if (context.region !== null && facets.regions.includes(context.region)) {
    total += 2;
    matches.push(`set in ${humanize(context.region)}`);
  }
  if (context.audience !== null && signals.audienceFit.includes(context.audience)) {
    total += 3;
    matches.push(`lands with ${article(humanize(context.audience))} room`);
  }
  if (context.budgetBand !== null && signals.budgetBand.includes(context.budgetBand)) {
    total += 2;
    matches.push(`fits ${article(humanize(context.budgetBand))} budget`);
  }
  const answered = context.objections.filter((o) => signals.answersObjection.includes(o));
  total += 3 * answered.length;
  const base =
    (signals.crowdPleaser ?? 0) +
    (signals.dealCloser ?? 0) +
    (signals.wowFactor ?? 0) +
    (signals.technicalDepth ?? 0);
  total += base / 4;
  if (context.projectStage !== null)
    total += (signals[STAGE_SIGNAL[context.projectStage]] ?? 0) / 2;
  if (context.audience === "technical") total += (signals.technicalDepth ?? 0) / 2;
  if (context.audience === "c-suite") total += (signals.dealCloser ?? 0) / 2;
  return { item, score: total, seconds: Math.round(item.runtimeMs / 1000), matches, answered };
}

// Higher score first; equal scores by title, then identifier, in plain code order.
function byScore(a: Candidate, b: Candidate): number {
  if (b.score !== a.score) return b.score - a.score;
  if (a.item.title !== b.item.title) return a.item.title < b.item.title ? -1 : 1;
  return a.item.itemId < b.item.itemId ? -1 : a.item.itemId > b.item.itemId ? 1 : 0;
}

export function suggestRunOfShow(
  items: readonly ManifestItem[],
  context: BuyerContext,
  options: SuggestOptions = {},
): Suggestion {
  const targetSeconds = context.meetingMinutes * 60;
  const notes: string[] = [];
  if (items.length === 0) {
    return {
      slots: [],
      notes: ["The library has no published items yet."],
      totalSeconds: 0,
      targetSeconds,
    };
  }
  let pool = items.filter((item) => matchesHardTerms(item, context));
  if (pool.length === 0) {
    notes.push(
      "Nothing in the library matches the sector, service line and region you chose, so this plan uses the strongest items overall.",
    );
    pool = [...items];
  }
  const ranked = pool.map((item) => score(item, context)).sort(byScore);

  const chosen: Candidate[] = [];
  const perServiceLine = new Map<string, number>();
  const clients = new Set<string>();
  let totalSeconds = 0;
  let leftOut = 0;
  for (const candidate of ranked) {
    const { serviceLines } = candidate.item.tags.facets;
    const client = candidate.item.clientName;
    if (options.uniqueClients && client !== null && clients.has(client)) continue;
    if (
      options.maxPerServiceLine !== undefined &&
      serviceLines.some((line) => (perServiceLine.get(line) ?? 0) >= options.maxPerServiceLine!)
    ) {
      continue;
    }
    if (totalSeconds + candidate.seconds > targetSeconds) {
      leftOut += 1;
      continue;
    }
    chosen.push(candidate);
    totalSeconds += candidate.seconds;
    if (client !== null) clients.add(client);
    for (const line of serviceLines) perServiceLine.set(line, (perServiceLine.get(line) ?? 0) + 1);
  }

  if (chosen.length === 0) {
    notes.push(`Nothing in the library fits into ${plural(context.meetingMinutes, "minute")}.`);
  } else if (leftOut > 0) {
    notes.push(
      `${plural(leftOut, "more item")} did not fit into ${plural(context.meetingMinutes, "minute")}.`,
    );
  }
  const unanswered = context.objections.filter(
    (objection) => !chosen.some((candidate) => candidate.answered.includes(objection)),
  );
  for (const objection of unanswered) {
    notes.push(`Nothing in this plan answers the ${humanize(objection)} objection.`);
  }

  return { slots: arrange(chosen), notes, totalSeconds, targetSeconds };
}

/** Gives each chosen item its arc and puts the plan in presenting order. */
function arrange(chosen: Candidate[]): SuggestionSlot[] {
  const remaining = [...chosen];
  const take = (pick: (c: Candidate) => number): Candidate | null => {
    if (remaining.length === 0) return null;
    let best = remaining[0]!;
    for (const candidate of remaining) if (pick(candidate) > pick(best)) best = candidate;
    remaining.splice(remaining.indexOf(best), 1);
    return best;
  };
  const hook = chosen.length >= 2 ? take((c) => c.item.tags.signals.wowFactor ?? 0) : null;
  const close = chosen.length >= 3 ? take((c) => c.item.tags.signals.dealCloser ?? 0) : null;
  const proof = remaining.filter((c) => c.answered.length > 0);
  const depth = remaining.filter(
    (c) => c.answered.length === 0 && (c.item.tags.signals.technicalDepth ?? 0) >= 4,
  );
  const support = remaining.filter((c) => !proof.includes(c) && !depth.includes(c));

  const slots: SuggestionSlot[] = [];
  const add = (candidate: Candidate, arc: RunOfShowArc, lead: string | null) => {
    const parts = [...(lead ? [lead] : []), ...candidate.matches];
    if (candidate.answered.length > 0) {
      parts.push(`answers ${candidate.answered.map(humanize).join(" and ")}`);
    }
    const text = parts.length > 0 ? parts.join("; ") : "a strong general pick";
    slots.push({ itemId: candidate.item.itemId, arc, reason: `${capitalise(text)}.` });
  };
  if (hook)
    add(hook, "hook", `opens strong (wow factor ${hook.item.tags.signals.wowFactor ?? 0} of 5)`);
  for (const candidate of proof) add(candidate, "proof", null);
  for (const candidate of depth) {
    add(candidate, "depth", `technical depth ${candidate.item.tags.signals.technicalDepth} of 5`);
  }
  for (const candidate of support) add(candidate, "support", null);
  if (close) {
    add(
      close,
      "close",
      `closes the meeting (deal closer ${close.item.tags.signals.dealCloser ?? 0} of 5)`,
    );
  }
  return slots;
}

// "an END User room", "a C Suite room": chosen by the first letter, enough for these labels.
function article(label: string): string {
  return `${/^[aeiou]/i.test(label) ? "an" : "a"} ${label}`;
}

function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
