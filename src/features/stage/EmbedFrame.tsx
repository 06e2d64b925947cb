// The one way an outside player is framed on the Stage. The sandbox lets the player run its own
// scripts on its own origin, and nothing else: it cannot navigate the Stage window, open windows,
// or reach the program's bridge, which lives only in the program's own top-level page.
export const EMBED_SANDBOX = "allow-scripts allow-same-origin allow-presentation";
export const EMBED_ALLOW =
  "autoplay; fullscreen; encrypted-media; picture-in-picture; clipboard-write";
/** The shape assumed for every embed. */
export const EMBED_RATIO = "16 / 9";

export function EmbedFrame({ src, title }: { src: string; title: string }) {
  return (
    <iframe
      src={src}
      title={title}
      style={{ aspectRatio: EMBED_RATIO }}
      sandbox={EMBED_SANDBOX}
      allow={EMBED_ALLOW}
      allowFullScreen
      referrerPolicy="strict-origin-when-cross-origin"
    />
  );
}
