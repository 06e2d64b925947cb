// The one screen on which an item is edited: what it is, where it fits, how it lands, its status,
// its versions and its master file. Every change that reaches the server is followed by a re-read.
import {
  useCallback,
  useEffect,
  useId,
  useRef,
  useState,
  type ChangeEvent,
  type ReactNode,
} from "react";
import { ITEM_STATUS_LABELS, type ItemSignals, type ItemStatus } from "@halvex/shared/domain";
import { formatBytes, formatRelative, plural } from "@halvex/shared/format";
import { isAdminRole } from "@halvex/shared/roles";
import { FACET_KEYS, FACET_LABELS, humanize, type FacetKey } from "@halvex/shared/vocab";
import { studioApi, type PurgeResult, type StudioItemDetail } from "../../api/studio";
import { Icon } from "../../components/Icon";
import { FacetAdder } from "../library/FacetAdder";
import { selectFacetValues } from "../../state/queries";
import { usePresenter } from "../../state/store";
import {
  confirmsDeletion,
  fileBoxText,
  fileBoxWarns,
  playableCount,
  uploadNotice,
} from "../../studio/catalogue";
import { CommitUnanswered, uploadArtifact, type UploadProgress } from "../../studio/upload";
import { failureText } from "../../lib/failureText";
import { StudioNotice, type Notice } from "./StudioNotice";

const SAVED_NOTICE = "Saved. Reps pick this up on their next sync.";
export const NO_VERSION_TO_UPLOAD_INTO =
  "A file goes into the current version, and this item has none: open a new version first (under New version), then choose the file.";

export interface ItemEditorProps {
  itemId: string;
  onClose: () => void;
  backLabel?: string;
}

export function ItemEditor({
  itemId,
  onClose,
  backLabel = "Back to the catalogue",
}: ItemEditorProps) {
  const { api, state, refreshCatalogue } = usePresenter();
  const [detail, setDetail] = useState<StudioItemDetail | null>(null);
  // The title as the server holds it: what a permanent deletion must be confirmed against.
  const [serverTitle, setServerTitle] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [busy, setBusy] = useState(false);
  const [upload, setUpload] = useState<UploadProgress | null>(null);
  const [changelog, setChangelog] = useState("");
  const [dirty, setDirty] = useState(false);
  const [confirmingRemove, setConfirmingRemove] = useState(false);
  const [confirmingPurge, setConfirmingPurge] = useState(false);
  const [purgeText, setPurgeText] = useState("");
  const [purged, setPurged] = useState<PurgeResult | null>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const noVersionId = useId();
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const load = useCallback(async (): Promise<StudioItemDetail | null> => {
    try {
      const read = await studioApi.item(api, itemId);
      if (!alive.current) return null;
      setDetail(read);
      setServerTitle(read.title);
      setDirty(false);
      setError(null);
      return read;
    } catch (failure) {
      if (alive.current) setError(failureText(failure, "Could not load that item"));
      return null;
    }
  }, [api, itemId]);

  useEffect(() => {
    void load();
  }, [load]);

  const admin = state.user ? isAdminRole(state.user.role) : false;

  // One server call at a time: every action is disabled while one runs.
  const run = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      if (alive.current) setError(failureText(failure, fallback));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const save = (status?: ItemStatus, savedNotice = SAVED_NOTICE) =>
    run(async () => {
      if (!detail) return;
      await studioApi.saveItem(api, detail.id, {
        title: detail.title,
        summary: detail.summary,
        tags: detail.tags,
        ...(status ? { status } : {}),
      });
      await load();
      setNotice({ tone: "ok", text: savedNotice });
      void refreshCatalogue();
    }, "Could not save");

  const remove = () =>
    run(async () => {
      setError(null);
      await studioApi.archiveItem(api, itemId);
      setConfirmingRemove(false);
      await load();
      setNotice({
        tone: "ok",
        text: "Removed from the catalogue. Reps stop seeing it on their next sync. Nothing was deleted — the files and the watch history are kept.",
      });
      void refreshCatalogue();
    }, "Could not remove that item");

  const purge = () => {
    if (!detail || busy || !confirmsDeletion(purgeText, serverTitle)) return;
    void run(async () => {
      setError(null);
      const result = await studioApi.purgeItem(api, itemId);
      setPurged(result);
      void refreshCatalogue();
    }, "Could not delete that item");
  };

  const openVersion = () => {
    const text = changelog.trim();
    if (busy || text.length < 3) return;
    void run(async () => {
      const version = await studioApi.createVersion(api, itemId, { changelog: text });
      setChangelog("");
      setNotice({
        tone: "ok",
        text: `Version ${version.versionNo} opened. Upload a file into it.`,
      });
      await load();
    }, "Could not create the version");
  };

  const onFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    const version = detail?.currentVersion;
    if (!file || !detail || !version) return;
    const kindBefore = detail.kind;
    setBusy(true);
    setNotice(null);
    setUpload({ phase: "reading", percent: 0, loaded: 0, total: file.size });
    try {
      const result = await uploadArtifact(api, {
        itemId: detail.id,
        versionId: version.id,
        file,
        onProgress: (progress) => alive.current && setUpload(progress),
      });
      const read = await load();
      setNotice({
        tone: "ok",
        text: uploadNotice(read?.kind ?? kindBefore, file, result.measurements),
      });
      void refreshCatalogue();
    } catch (failure) {
      if (failure instanceof CommitUnanswered) {
        // The server holds what it holds whether or not its answer arrived: read it and say so.
        const read = await load();
        if (alive.current) setNotice(unansweredNotice(failure, read, file));
        if (read !== null && committedIn(read, failure.artifactId)) void refreshCatalogue();
      } else if (alive.current) {
        setNotice({ tone: "bad", text: failureText(failure, "Upload failed") });
      }
    } finally {
      if (alive.current) {
        setBusy(false);
        setUpload(null);
      }
      // Emptied, so the same file can be chosen again after a failure.
      if (fileRef.current) fileRef.current.value = "";
    }
  };

  const edit = (change: (copy: StudioItemDetail) => StudioItemDetail) => {
    setDetail((held) => (held ? change(held) : held));
    setDirty(true);
  };
  const setSignal = <K extends keyof ItemSignals>(key: K, value: ItemSignals[K]) =>
    edit((held) => ({
      ...held,
      tags: { ...held.tags, signals: { ...held.tags.signals, [key]: value } },
    }));
  const toggleFacet = (facet: FacetKey, value: string) =>
    edit((held) => {
      const values = held.tags.facets[facet];
      const next = values.includes(value) ? values.filter((v) => v !== value) : [...values, value];
      return { ...held, tags: { ...held.tags, facets: { ...held.tags.facets, [facet]: next } } };
    });

  const back = (
    <button type="button" className="btn btn--ghost back-link" onClick={onClose}>
      <Icon name="back" size={18} />
      {backLabel}
    </button>
  );

  if (!detail) {
    if (error !== null) {
      // The first read failed: say so, and offer the way back.
      return (
        <section className="studio-panel item-editor">
          {back}
          <div className="banner banner--error">{error}</div>
        </section>
      );
    }
    return <p className="loading-line">Loading…</p>;
  }

  if (purged) return <PurgeReport result={purged} back={back} />;

  const version = detail.currentVersion;
  const playable = playableCount(detail);
  const kindUnknown = playable === 0;
  const published = detail.status === "published";
  const archived = detail.status === "archived";
  const confirmTitle = serverTitle ?? detail.title;

  return (
    <section className="studio-panel item-editor">
      <header className="page-head">
        <div>
          {back}
          <h1>{detail.title}</h1>
          <p className="hint">
            {published ? "Live for reps" : ITEM_STATUS_LABELS[detail.status]} · v
            {version?.versionNo ?? 0} · updated {formatRelative(detail.updatedAt)}
          </p>
        </div>
        <div className="page-head__actions">
          {archived ? (
            <button
              type="button"
              className="btn"
              title="Put it back in the catalogue as a draft. Reps see it again once you publish it."
              disabled={busy}
              onClick={() =>
                void save(
                  "draft",
                  "Back in the catalogue as a draft. Publish it when you want reps to see it again.",
                )
              }
            >
              Put back in the catalogue
            </button>
          ) : (
            <button
              type="button"
              className={published ? "btn btn--secondary" : "btn"}
              disabled={busy || (!published && !version)}
              title={
                published
                  ? "Take it out of the catalogue"
                  : version
                    ? "Publish it to every rep"
                    : "Upload a file first — a published item with nothing to play never reaches a rep"
              }
              onClick={() => void save(published ? "draft" : "published")}
            >
              {published ? "Unpublish" : "Publish to reps"}
            </button>
          )}
          <button
            type="button"
            className="btn btn--secondary"
            disabled={busy || !dirty}
            onClick={() => void save()}
          >
            {busy ? "Saving…" : dirty ? "Save changes" : "Saved"}
          </button>
          {!archived && !confirmingRemove && (
            <button
              type="button"
              className="btn btn--danger"
              title="Take it out of the catalogue. The files and the watch history are kept."
              disabled={busy}
              onClick={() => setConfirmingRemove(true)}
            >
              Remove from catalogue
            </button>
          )}
          {admin && !confirmingPurge && (
            <button
              type="button"
              className="btn btn--danger"
              title="Delete it, its files and its history. Archiving keeps those; this keeps none of them."
              disabled={busy}
              onClick={() => {
                setConfirmingRemove(false);
                setPurgeText("");
                setConfirmingPurge(true);
              }}
            >
              Delete for ever
            </button>
          )}
        </div>
      </header>

      {error !== null && <div className="banner banner--error">{error}</div>}
      <StudioNotice notice={notice} />

      {confirmingRemove && (
        <div className="banner banner--warn">
          <p>
            Remove <strong>{detail.title}</strong> from the catalogue? Reps stop seeing it on their
            next sync. Its files and its watch history are kept, so nothing is lost — you can put it
            back from the catalogue’s <em>Removed</em> view.
          </p>
          <div className="banner__actions">
            <button
              type="button"
              className="btn btn--danger"
              disabled={busy}
              onClick={() => void remove()}
            >
              {busy ? "Removing…" : "Remove it"}
            </button>
            <button
              type="button"
              className="btn btn--ghost"
              disabled={busy}
              onClick={() => setConfirmingRemove(false)}
            >
              Keep it
            </button>
          </div>
        </div>
      )}

      {confirmingPurge && (
        <div className="banner banner--warn">
          <p>
            Delete <strong>{confirmTitle}</strong> for ever? Its files are removed from storage, and
            so is everything else that exists only because of it: every version, every rating a rep
            gave it, and the record of it being shown in a meeting. Removing it from the catalogue
            keeps all of that and is reversible — this keeps none of it and is not.
          </p>
          <p className="hint">
            Every rep’s copy is deleted the next time that laptop syncs. A machine that never syncs
            again keeps what it already downloaded — nothing here can reach it.
          </p>
          <p className="hint">
            Type the item’s name to confirm: <strong>{confirmTitle}</strong>
          </p>
          <input
            value={purgeText}
            placeholder={confirmTitle}
            aria-label="Type the item's name to confirm deleting it for ever"
            autoComplete="off"
            disabled={busy}
            onChange={(event) => setPurgeText(event.target.value)}
          />
          <div className="banner__actions">
            <button
              type="button"
              className="btn btn--danger"
              disabled={busy || !confirmsDeletion(purgeText, serverTitle)}
              onClick={purge}
            >
              {busy ? "Deleting…" : "Delete for ever"}
            </button>
            <button
              type="button"
              className="btn btn--ghost"
              disabled={busy}
              onClick={() => {
                setConfirmingPurge(false);
                setPurgeText("");
              }}
            >
              Keep it
            </button>
          </div>
        </div>
      )}

      <div className="editor-columns">
        <div className="editor-columns__main">
          <div className="editor-cover">
            {detail.coverUrl ? (
              <img src={detail.coverUrl} alt="" />
            ) : (
              <span className="studio-card__placeholder">
                <span>{kindUnknown ? "KIND FOLLOWS THE FILE" : detail.kind.toUpperCase()}</span>
                <span>{version ? "No cover yet" : "No file yet"}</span>
              </span>
            )}
          </div>
          <div className="card">
            <h2>The file reps will get</h2>
            <p className={fileBoxWarns(version, playable, published) ? "warn-text" : undefined}>
              {fileBoxText(version, playable, published)}
            </p>
            <p className="hint">
              Upload the master. The server derives the 1080p proxy and the thumbnail; a rep never
              downloads the master. The item’s <strong>kind follows the file</strong> — a still
              makes it an image, a PDF a deck — so a new item counts as a video only until something
              else is uploaded.
            </p>
            <input
              ref={fileRef}
              type="file"
              aria-label="Upload the master file"
              // An upload goes into the current version: without one there is nowhere to put it.
              disabled={busy || !version}
              aria-describedby={version ? undefined : noVersionId}
              onChange={(event) => void onFile(event)}
            />
            {!version && (
              <p className="hint" id={noVersionId}>
                {NO_VERSION_TO_UPLOAD_INTO}
              </p>
            )}
            {upload && (
              <div className="upload-progress">
                <span>
                  {upload.phase === "reading"
                    ? `Reading the file… ${upload.percent ?? 0}%`
                    : `Uploading ${upload.percent ?? 0}%`}
                </span>
                <span className="hint">{formatBytes(upload.total)}</span>
                <div
                  className="progress"
                  role="progressbar"
                  aria-label="Upload progress"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={upload.percent ?? 0}
                >
                  <div className="progress__fill" style={{ width: `${upload.percent ?? 4}%` }} />
                </div>
              </div>
            )}
          </div>
          <div className="card">
            <h2>How it lands</h2>
            <p className="hint">Two scores, not nine. Only these two change a recommendation.</p>
            <div className="editor-scores">
              <ScoreSelect
                label="Crowd pleaser"
                value={detail.tags.signals.crowdPleaser}
                onChange={(v) => setSignal("crowdPleaser", v)}
              />
              <ScoreSelect
                label="Deal closer"
                value={detail.tags.signals.dealCloser}
                onChange={(v) => setSignal("dealCloser", v)}
              />
            </div>
            <Field label="Show it when">
              <textarea
                value={detail.tags.signals.showWhen ?? ""}
                placeholder="The room this is for, in the words a rep would use out loud."
                onChange={(e) =>
                  setSignal("showWhen", e.target.value === "" ? null : e.target.value)
                }
              />
            </Field>
            <Field label="Put it away when">
              <textarea
                value={detail.tags.signals.avoidWhen ?? ""}
                placeholder="The situation where this would land badly."
                onChange={(e) =>
                  setSignal("avoidWhen", e.target.value === "" ? null : e.target.value)
                }
              />
            </Field>
          </div>
        </div>
        <div className="editor-columns__side">
          <div className="card">
            <h2>What it is</h2>
            <Field label="Title">
              <input
                value={detail.title}
                onChange={(e) => edit((held) => ({ ...held, title: e.target.value }))}
              />
            </Field>
            <Field label="Summary">
              <textarea
                value={detail.summary ?? ""}
                onChange={(e) =>
                  edit((held) => ({
                    ...held,
                    summary: e.target.value === "" ? null : e.target.value,
                  }))
                }
              />
            </Field>
          </div>
          <div className="card">
            <h2>Where it fits</h2>
            <p className="hint">
              These three are what reps filter by, and this workspace can add its own values to any
              of them in the library’s filter panel.
            </p>
            {FACET_KEYS.map((facet) => (
              <div key={facet} className="facet-row">
                <h3>{FACET_LABELS[facet]}</h3>
                <div className="facet-row__chips">
                  {selectFacetValues(state, facet, detail.tags.facets[facet]).map((value) => {
                    const on = detail.tags.facets[facet].includes(value);
                    return (
                      <button
                        key={value}
                        type="button"
                        className={`chip${on ? " chip--active" : ""}`}
                        aria-pressed={on}
                        onClick={() => toggleFacet(facet, value)}
                      >
                        {humanize(value)}
                      </button>
                    );
                  })}
                </div>
                {admin && <FacetAdder facet={facet} />}
              </div>
            ))}
          </div>
          <div className="card">
            <h2>New version</h2>
            <p className="hint">
              A changelog is required, because “which deck did we show them, and what changed since”
              is the question this system exists to answer.
            </p>
            <input
              value={changelog}
              placeholder="What changed, in one line"
              aria-label="What changed, in one line"
              onChange={(e) => setChangelog(e.target.value)}
            />
            <button
              type="button"
              className="btn btn--secondary"
              disabled={busy || changelog.trim().length < 3}
              onClick={openVersion}
            >
              Open a new version
            </button>
          </div>
        </div>
      </div>
    </section>
  );
}

/** Whether the item's current version holds the artifact, committed: every file on it plays. */
function committedIn(read: StudioItemDetail, artifactId: string): boolean {
  const version = read.currentVersion;
  return (
    version !== null &&
    version.artifacts.some((artifact) => artifact.id === artifactId) &&
    playableCount(read) === version.artifacts.length
  );
}

function unansweredNotice(
  failure: CommitUnanswered,
  read: StudioItemDetail | null,
  file: File,
): Notice {
  if (read === null) {
    return {
      tone: "bad",
      text: `${failure.message} The item could not be read again to see whether the server kept it: open it again to find out.`,
    };
  }
  if (committedIn(read, failure.artifactId)) {
    return { tone: "ok", text: uploadNotice(read.kind, file, failure.measurements) };
  }
  return {
    tone: "bad",
    text: `${failure.message} The server does not hold it, so upload the file again.`,
  };
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field__label">{label}</span>
      {children}
    </label>
  );
}

function ScoreSelect({
  label,
  value,
  onChange,
}: {
  label: string;
  value: number | null;
  onChange: (value: number | null) => void;
}) {
  return (
    <Field label={label}>
      <select
        value={value === null ? "" : String(value)}
        onChange={(e) => onChange(e.target.value === "" ? null : Number(e.target.value))}
      >
        <option value="">Not judged</option>
        {[1, 2, 3, 4, 5].map((n) => (
          <option key={n} value={n}>
            {n} / 5
          </option>
        ))}
      </select>
    </Field>
  );
}

export function purgeReportText(result: PurgeResult): {
  gone: string;
  history: string;
  devices: string;
  left: string | null;
} {
  return {
    gone: ` is gone: ${plural(result.versions, "version", "versions")} and ${plural(result.files, "file", "files")} removed from storage.`,
    history:
      result.viewings > 0
        ? `The ${result.viewings} ${result.viewings === 1 ? "record" : "records"} of it being shown went with it.`
        : "It had never been shown in a meeting, so no history was lost.",
    devices:
      result.devices === 1
        ? "The one active laptop deletes their own copies on their next sync."
        : result.devices > 1
          ? `The ${result.devices} active laptops delete their own copies on their next sync.`
          : "No active device is left to hold a copy.",
    left:
      result.filesLeft > 0
        ? `${plural(result.filesLeft, "file", "files")} could not be removed from storage. The item is out of the catalogue regardless; what is left is bytes nothing points at any more, and worth clearing by hand.`
        : null,
  };
}

function PurgeReport({ result, back }: { result: PurgeResult; back: ReactNode }) {
  const text = purgeReportText(result);
  return (
    <section className="studio-panel item-editor">
      {back}
      <h1>Deleted for ever</h1>
      <p>
        <strong>{result.title}</strong>
        {text.gone} {text.history} {text.devices}
      </p>
      {text.left !== null && <div className="banner banner--warn">{text.left}</div>}
    </section>
  );
}
