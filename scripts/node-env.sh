# Sourced by the project's scripts, and by hand before running a test or a bench on its own
# (`source scripts/node-env.sh`): where the machine's own Node.js is older than the project needs,
# set-up brings the one pinned in scripts/node/ into .cache/node, and this puts it first on PATH
# (with its npm where the machine's npm does not run under it). Where set-up brought none, PATH
# stays as it is.
halvex_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/node/bin"
if [[ -x $halvex_node_bin/node && :$PATH: != *":$halvex_node_bin:"* ]]; then
  export PATH="$halvex_node_bin:$PATH"
fi
unset halvex_node_bin
