// The loop's model clients: each provider's request builder and streaming function behind one shape.
import { buildAnthropicRequest, streamAnthropicMessages } from './anthropicClient';
import type { ModelClients } from './agentLoop';
import { buildCodexTurnRequest, runCodexTurn, type CodexBridge } from './codexClient';
import { buildGeminiRequest, streamGeminiContent } from './geminiClient';
import { buildOpenAIRequest, streamOpenAIResponses } from './openaiClient';
import { prepareCloudServices } from './cloudRequest';

export function cloudAndCodexClients(codex: CodexBridge): ModelClients {
  return {
    prepare: () => void prepareCloudServices().catch(() => {}),
    anthropic: (r, cb, signal) => {
      const request = buildAnthropicRequest(r.prompt, r.conversation, r.tools, r.model);
      if (r.container) request.container = r.container;
      return streamAnthropicMessages(request, cb, signal);
    },
    openai: (r, cb, signal) => streamOpenAIResponses(buildOpenAIRequest(r.prompt, r.conversation, r.tools, r.model), cb, signal),
    google: (r, cb, signal) => streamGeminiContent(buildGeminiRequest(r.prompt, r.conversation, r.tools, r.model), cb, signal),
    codex: async (r, cb, signal) =>
      runCodexTurn(await buildCodexTurnRequest(codex, r.chatId, r.prompt, r.conversation, r.tools, r.model, r.serviceTier), cb, signal, codex),
  };
}
