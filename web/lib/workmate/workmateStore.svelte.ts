// The one Workmate store of the front end: observable state over the store's operations, bound to the
// program's commands, the settings, the cloud clients and the canvas that registers itself.
import * as api from '$lib/api/commands';
import { getCodexAccountStatus } from '$lib/workbench/api';
import { captureAnalyticsEvent } from '$lib/diagnostics/analytics';
import { getModelResponseMode } from '$lib/settings/settingsStore.svelte';
import { realClock } from './agentLoop';
import type { CanvasPort } from './canvasPort';
import { createChatStore, initialState } from './chatStore';
import { programCodexBridge, type CodexBridge } from './codexClient';
import { cloudAndCodexClients } from './modelClients';
import { errorText } from '$lib/api/callCommand';
import type { ToolResultBlock, ToolUseBlock } from './metadata';
import type { ReviewState } from './reviewPass';
import { isWorkbenchTool } from './toolCatalogue';
import { executeWorkbenchTool, programWorkbenchCommands, type WorkbenchCommands } from './workbenchTools';

const NO_CANVAS = 'No Canvas is open for Workmate.';
let canvas: CanvasPort | null = null;

/** The canvas editor registers the canvas Workmate works on, and clears it when it closes. */
export function setWorkmateCanvas(port: CanvasPort | null): void {
  canvas = port;
}

let workbench: Promise<WorkbenchCommands> | null = null;

/** Workbench tools run over the Workbench commands; canvas and browser tools need the open canvas. */
async function executeTool(call: ToolUseBlock, review: ReviewState | null, getActiveCanvas: () => string): Promise<ToolResultBlock> {
  if (isWorkbenchTool(call.name)) {
    try {
      const content = await executeWorkbenchTool(call.name, call.input, getActiveCanvas, await (workbench ??= programWorkbenchCommands()));
      return { type: 'tool_result', tool_use_id: call.id, content };
    } catch (error) {
      return { type: 'tool_result', tool_use_id: call.id, content: `Tool error: ${errorText(error)}`, is_error: true };
    }
  }
  if (canvas) return canvas.executeWorkmateTool(call, review, getActiveCanvas);
  return { type: 'tool_result', tool_use_id: call.id, content: `Tool error: ${NO_CANVAS}`, is_error: true };
}

const canvasPort: CanvasPort = {
  requestCanvasSnapshot: (scope) => (canvas ? canvas.requestCanvasSnapshot(scope) : Promise.reject(new Error(NO_CANVAS))),
  formatCanvasSnapshot: (snapshot) => canvas?.formatCanvasSnapshot(snapshot) ?? '',
  executeWorkmateTool: executeTool,
  resetPlacementStacking: () => canvas?.resetPlacementStacking(),
  seedPlacementStacking: (snapshot) => canvas?.seedPlacementStacking(snapshot),
  postViewportCommand: (command) => canvas?.postViewportCommand(command),
};

let bridge: Promise<CodexBridge> | null = null;
const lazyBridge: CodexBridge = {
  startTurn: async (i) => (await (bridge ??= programCodexBridge())).startTurn(i),
  interrupt: async (c) => (await (bridge ??= programCodexBridge())).interrupt(c),
  respondToolCall: async (c, r, t, s) => (await (bridge ??= programCodexBridge())).respondToolCall(c, r, t, s),
  onEvent: async (l) => (await (bridge ??= programCodexBridge())).onEvent(l),
  onToolCall: async (l) => (await (bridge ??= programCodexBridge())).onToolCall(l),
  savePastedFile: async (d, f) => (await (bridge ??= programCodexBridge())).savePastedFile(d, f),
  deletePastedFile: async (p) => (await (bridge ??= programCodexBridge())).deletePastedFile(p),
};

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const storage = localStorageOrNull();
const state = $state(initialState(storage));

export const workmateStore = createChatStore(state, {
  commands: {
    getChats: api.getWorkmateChats,
    createChat: api.createWorkmateChat,
    getMessages: api.getWorkmateMessages,
    deleteChat: api.deleteWorkmateChat,
    archiveChat: api.archiveWorkmateChat,
    unarchiveChat: api.unarchiveWorkmateChat,
    updateTitle: api.updateWorkmateChatTitle,
    addMessage: api.addWorkmateMessage,
    deleteMessagesFrom: api.deleteWorkmateMessagesFrom,
    interruptCodex: api.interruptWorkmateCodexTurn,
  },
  storage,
  loop: {
    clock: realClock,
    clients: cloudAndCodexClients(lazyBridge),
    canvas: canvasPort,
    responseMode: getModelResponseMode,
    codexSignedIn: async () => (await getCodexAccountStatus()).signedIn === true,
  },
  captureAnalytics: (name, properties) => void captureAnalyticsEvent(name, properties),
  attachmentCommands: {
    stageUserFile: api.stageUserFileForAttachment,
    fileMetadata: api.getFileMetadata,
    readFileAsBase64: api.readFileAsBase64,
    readTextFile: api.wmReadFile,
  },
});
