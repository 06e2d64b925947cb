// A deck link played over the asset: an outside service in a sandboxed frame, a video file in a
// video element, anything else named and never framed.
import { useEffect } from "react";
import { classifyLink } from "../../lib/deckLinks";
import { EmbedFrame } from "./EmbedFrame";

export function StagePlayer({ url, onClose }: { url: string; onClose: () => void }) {
  const link = classifyLink(url);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="linked-player">
      <button type="button" className="btn btn--tiny linked-player__close" onClick={onClose}>
        Close
      </button>
      <div className="linked-player__frame">
        {link.kind === "embed" && <EmbedFrame src={link.src} title={link.label} />}
        {link.kind === "file" && <video src={link.src} controls autoPlay playsInline />}
        {link.kind === "external" && (
          <p className="linked-player__note">{`${link.label} cannot be played here.`}</p>
        )}
      </div>
    </div>
  );
}
