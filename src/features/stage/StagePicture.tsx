// A picture on the stage. The client watches this screen, so a new picture never passes through
// black: the one shown stays on top until the next has loaded and decoded beneath it, and the two
// trade places in one render. A picture that cannot be read takes the old one down with it, so the
// screen never goes on showing an item that has left the stage.
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

export const PICTURE_READ_FAILED = "The picture could not be read from this laptop.";
export const PICTURE_NEVER_READY = "The picture did not finish loading on this laptop.";
/** How long a picture may take to load and decode before it counts as failed. */
export const PICTURE_WAIT_MS = 5000;

/** One picture with what is said over it: whether it is an outdated copy. */
export interface Picture {
  url: string;
  stale: boolean;
}

/** The picture shown, the one getting ready beneath it, and the address that could not be read. */
export interface PictureLayers {
  shown: Picture | null;
  coming: Picture | null;
  failed: string | null;
}

/** The layers once `wanted` is asked for: it comes in beneath whatever is shown. */
export function askPicture(layers: PictureLayers, wanted: Picture): PictureLayers {
  const { shown, coming, failed } = layers;
  if (failed === wanted.url) return layers;
  if (shown?.url === wanted.url) {
    if (coming === null && shown.stale === wanted.stale) return layers;
    return { shown: wanted, coming: null, failed: null };
  }
  if (coming?.url === wanted.url && coming.stale === wanted.stale) return layers;
  return { shown, coming: wanted, failed: null };
}

/** The layers once the picture at `url` decoded (`ok`) or failed; one no longer asked for changes nothing. */
export function settlePicture(layers: PictureLayers, url: string, ok: boolean): PictureLayers {
  if (layers.coming?.url !== url) return layers;
  return ok
    ? { shown: layers.coming, coming: null, failed: null }
    : { shown: null, coming: null, failed: url };
}

export interface StagePictureProps {
  picture: Picture;
  zoomed: boolean;
  /** Null once the picture is shown; the failure's sentence when it cannot be read. */
  onResult: (message: string | null) => void;
  /**
   * Another item is on its way: the picture shown stays as it is, and one still decoding never
   * takes its place, since the representative has already moved past it.
   */
  leaving?: boolean;
}

export function StagePicture({ picture, zoomed, onResult, leaving = false }: StagePictureProps) {
  const [layers, setLayers] = useState<PictureLayers>({
    shown: null,
    coming: picture,
    failed: null,
  });
  // Leaving, the picture still decoding is dropped; should the stage come back, it loads afresh.
  const next = !leaving
    ? askPicture(layers, picture)
    : layers.coming === null
      ? layers
      : { ...layers, coming: null };
  if (next !== layers) setLayers(next);
  const { shown, coming } = next;

  // A decode that ends after its picture was replaced, or after the stage moved on to another kind
  // of item, says nothing: it would take back another item's failure.
  const latest = useRef({ layers: next, onResult, gone: false, leaving });
  latest.current.layers = next;
  latest.current.onResult = onResult;
  latest.current.leaving = leaving;
  useEffect(() => {
    const own = latest.current;
    own.gone = false;
    return () => {
      own.gone = true;
    };
  }, []);

  const settle = (url: string, ok: boolean, failure = PICTURE_READ_FAILED) => {
    const own = latest.current;
    if (own.gone || own.leaving || own.layers.coming?.url !== url) return;
    own.layers = settlePicture(own.layers, url, ok);
    // On top before it is told: the Stage reports it shown, and a covered window is raised on it.
    flushSync(() => setLayers(own.layers));
    own.onResult(ok ? null : failure);
  };
  const settleRef = useRef(settle);
  settleRef.current = settle;

  // A load or decode that never ends must not keep the last picture up for ever in silence.
  const comingUrl = coming?.url ?? null;
  useEffect(() => {
    if (comingUrl === null) return;
    const timer = setTimeout(
      () => settleRef.current(comingUrl, false, PICTURE_NEVER_READY),
      PICTURE_WAIT_MS,
    );
    return () => clearTimeout(timer);
  }, [comingUrl]);

  // Decoded before it is shown: a picture shown while it still decodes paints nothing for a frame.
  const loaded = (image: HTMLImageElement, url: string) => {
    const decoding = typeof image.decode === "function" ? image.decode() : Promise.resolve();
    decoding.then(
      () => settle(url, true),
      () => settle(url, false),
    );
  };

  // Keyed by address: the picture coming in is the same element once it is shown, and the one on
  // top hides it entirely (its box is black where the picture does not reach).
  return (
    <>
      {coming !== null && (
        <img
          key={coming.url}
          src={coming.url}
          alt=""
          draggable={false}
          onLoad={(event) => loaded(event.currentTarget, coming.url)}
          onError={() => settle(coming.url, false)}
        />
      )}
      {shown !== null && (
        <img
          key={shown.url}
          src={shown.url}
          alt=""
          draggable={false}
          className={zoomed ? "stage__shown stage__zoomed" : "stage__shown"}
          style={{ cursor: zoomed ? "zoom-out" : "zoom-in" }}
        />
      )}
      {shown?.stale === true && (
        <span className="stage__stale">outdated version on this device</span>
      )}
    </>
  );
}
