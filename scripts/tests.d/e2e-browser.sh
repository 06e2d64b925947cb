#!/usr/bin/env bash
# End-to-end suite: the built front end signs in to the development library server in headless
# Chromium and mirrors the catalogue behind the launch gate.
set -uo pipefail
cd "$(dirname "$0")/../.."
exec node tests/e2e/app.mjs
