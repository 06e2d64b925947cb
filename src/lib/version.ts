// The program's version, read from the project's package so it is written in one place.
import { version } from "../../package.json";

/** The same version as the host's compiled-in configuration. */
export const APP_VERSION: string = version;
