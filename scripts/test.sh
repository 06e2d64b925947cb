#!/usr/bin/env bash
# Sets up and runs every test: TypeScript unit tests, the host's tests, browser and desktop tests.
set -uo pipefail
cd "$(dirname "$0")/.."
HALVEX_WERROR=ON bash scripts/setup.sh || { echo "set-up failed"; exit 1; }

failed=0
step() { # name, command...
  local name=$1
  shift
  echo "=== $name"
  if ! "$@"; then
    echo "=== $name FAILED"
    failed=1
  fi
}

step "prettier" npx prettier --check --log-level warn .
step "typecheck" npx tsc -p tsconfig.json
step "import rules (front end)" npx depcruise src packages/shared/src dev-server/src \
  --config .dependency-cruiser.cjs
step "include rules (host)" node scripts/check-host-includes.mjs
step "unit tests (TypeScript)" node scripts/vitest-summary.mjs vitest.config.ts
step "host tests (C++)" ctest --test-dir host/build --output-on-failure -j"$(nproc)"
for suite in scripts/tests.d/*.sh; do
  [[ -f "$suite" ]] && step "$(basename "$suite" .sh)" bash "$suite"
done

if ((failed)); then
  echo "SOME TESTS FAILED"
  exit 1
fi
echo "ALL TESTS PASSED"
