// Chooses the platform at run time, so one build serves the desktop host and a browser tab.
import { createDesktopPlatform, isDesktopRuntime } from "./desktop";
import type { Platform } from "./types";
import { createWebPlatform } from "./web";

export * from "./types";
export { isDesktopRuntime };

export function createPlatform(): Platform {
  return isDesktopRuntime() ? createDesktopPlatform() : createWebPlatform();
}
