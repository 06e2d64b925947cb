// Well-formed answers of the studio's calls, as the library server sends them, by call.
import { artifact, tags } from "@halvex/shared/fixtures.test-util";
import { boardFixture } from "../../tests/fixtures/board";

const person = {
  id: "u1",
  email: "leo@example.com",
  name: "Leo Brandt",
  role: "rep",
  active: true,
  createdAt: "2026-12-01T08:00:00.000Z",
  lastLoginAt: null,
  mustChangePassword: false,
};

// A well-formed answer of each call, as the library server sends it.
export const STUDIO_ANSWERS: Record<string, unknown> = {
  board: boardFixture(Date.parse("2026-12-13T08:00:00.000Z")),
  items: {
    total: 1,
    items: [
      {
        id: "itm 1",
        title: "Harbour Reel",
        kind: "video",
        status: "draft",
        clientName: null,
        summary: null,
        versionNo: 1,
        hasMedia: false,
        coverUrl: null,
        versionId: "ver1",
        presentationArtifactId: null,
        updatedAt: "2026-12-13T08:00:00.000Z",
      },
    ],
  },
  item: {
    id: "itm 1",
    title: "Harbour Reel",
    kind: "video",
    summary: null,
    clientName: null,
    status: "draft",
    tags: tags(),
    currentVersion: {
      id: "ver1",
      versionNo: 1,
      changelog: "First version",
      isCurrent: true,
      publishedAt: null,
      artifacts: [
        artifact({ id: "art1", mime: "video/mp4", durationMs: 4000, width: 1280, height: 720 }),
      ],
    },
    updatedAt: "2026-12-13T08:00:00.000Z",
    coverUrl: null,
    playableArtifacts: 1,
  },
  saveItem: { id: "itm 1", status: "published" },
  archiveItem: { archived: true },
  purgeItem: {
    id: "itm 1",
    title: "Harbour Reel",
    versions: 2,
    files: 3,
    filesLeft: 0,
    viewings: 1,
    devices: 4,
  },
  createVersion: { id: "ver2", versionNo: 2 },
  createItem: { id: "itm 2", title: "T" },
  presignUpload: { artifactId: "art1", storageKey: "art1", uploadUrl: "http://srv/storage/art1" },
  commitArtifact: { id: "art1", status: "committed" },
  users: { users: [person] },
  invite: { id: "u2" },
  setUserActive: { id: "u1", active: false },
  removeUser: { id: "u1", name: "Leo Brandt", email: "leo@example.com", devicesRemoved: 2 },
  resetPassword: { id: "u1", devicesSignedOut: 1 },
};
STUDIO_ANSWERS["items removed"] = STUDIO_ANSWERS.items;
