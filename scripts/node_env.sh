# Sourced by the scripts. Where setup.sh installed the project's own Node.js (tools/node, only when the
# system's is too old for the front end), it comes first on PATH for npm, the build and the tests.
ELVORA_NODE_BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/node/node_modules/.bin"
if [ -x "$ELVORA_NODE_BIN/node" ]; then
  case ":$PATH:" in
    *":$ELVORA_NODE_BIN:"*) ;;
    *) export PATH="$ELVORA_NODE_BIN:$PATH" ;;
  esac
fi
