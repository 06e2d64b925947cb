// The studio's hash of a file, off the page's thread: each message is the next slice (its buffer
// transferred) and is answered once hashed; a null message asks for the digest, which also starts
// the next file's hash.
import { Sha256 } from "./sha256";

let hash = new Sha256();

self.onmessage = (event: MessageEvent<ArrayBuffer | null>) => {
  if (event.data === null) {
    self.postMessage(hash.digestHex());
    hash = new Sha256();
    return;
  }
  hash.update(new Uint8Array(event.data));
  self.postMessage(null);
};
