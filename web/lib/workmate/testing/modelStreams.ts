// Event streams in each provider's own format, for the loopback model service and the stream readers.
type Event = Record<string, unknown>;

export type ScriptPiece =
  | { text: string }
  | { thinking: string; signature?: string }
  | { tool: string; id: string; input: Record<string, unknown>; signature?: string }
  | { serverTool: 'web_search' | 'code_execution'; id: string }
  | { result: string; toolUseId: string; content: unknown };

/** An Anthropic response: one content block per piece, then the stop reason. */
export function anthropicEvents(pieces: ScriptPiece[], stopReason: string | null = 'end_turn', container?: string): Event[] {
  const events: Event[] = [{ type: 'message_start', message: { id: 'msg_1', role: 'assistant', content: [], ...(container ? { container: { id: container } } : {}) } }];
  pieces.forEach((piece, index) => {
    if ('text' in piece) {
      events.push({ type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
      const half = Math.ceil(piece.text.length / 2);
      for (const part of [piece.text.slice(0, half), piece.text.slice(half)].filter(Boolean))
        events.push({ type: 'content_block_delta', index, delta: { type: 'text_delta', text: part } });
    } else if ('thinking' in piece) {
      events.push({ type: 'content_block_start', index, content_block: { type: 'thinking', thinking: '' } });
      events.push({ type: 'content_block_delta', index, delta: { type: 'thinking_delta', thinking: piece.thinking } });
      if (piece.signature) events.push({ type: 'content_block_delta', index, delta: { type: 'signature_delta', signature: piece.signature } });
    } else if ('tool' in piece) {
      events.push({ type: 'content_block_start', index, content_block: { type: 'tool_use', id: piece.id, name: piece.tool, input: {} } });
      const json = JSON.stringify(piece.input);
      if (Object.keys(piece.input).length) {
        events.push({ type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: json.slice(0, 5) } });
        events.push({ type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: json.slice(5) } });
      }
    } else if ('serverTool' in piece) {
      events.push({ type: 'content_block_start', index, content_block: { type: 'server_tool_use', id: piece.id, name: piece.serverTool } });
      events.push({ type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: '{"query":"q"}' } });
    } else {
      events.push({ type: 'content_block_start', index, content_block: { type: piece.result, tool_use_id: piece.toolUseId, content: piece.content } });
    }
    events.push({ type: 'content_block_stop', index });
  });
  events.push({ type: 'message_delta', delta: stopReason ? { stop_reason: stopReason } : {}, ...(container ? { container: { id: container } } : {}) });
  events.push({ type: 'message_stop' });
  return events;
}

/** An OpenAI Responses stream: output items in order, then completion (or incompletion). */
export function openaiEvents(pieces: ScriptPiece[], end: { status?: string; incomplete?: string } = { status: 'completed' }): Event[] {
  const events: Event[] = [{ type: 'response.created', response: { id: 'resp_1' } }];
  let output = 0;
  for (const piece of pieces) {
    if ('text' in piece) {
      events.push({ type: 'response.output_item.added', output_index: output, item: { type: 'message', id: `msg_${output}` } });
      for (const delta of piece.text.match(/.{1,4}/gsu) ?? []) events.push({ type: 'response.output_text.delta', output_index: output, delta });
      events.push({ type: 'response.output_item.done', output_index: output, item: { type: 'message' } });
      output += 1;
    } else if ('thinking' in piece) {
      events.push({ type: 'response.output_item.added', output_index: output, item: { type: 'reasoning' } });
      events.push({ type: 'response.reasoning_summary_part.added', output_index: output });
      events.push({ type: 'response.reasoning_summary_text.delta', output_index: output, delta: piece.thinking });
      events.push({ type: 'response.output_item.done', output_index: output, item: { type: 'reasoning' } });
      output += 1;
    } else if ('tool' in piece) {
      const args = JSON.stringify(piece.input);
      events.push({ type: 'response.output_item.added', output_index: output, item: { type: 'function_call', call_id: piece.id, name: piece.tool, arguments: '' } });
      events.push({ type: 'response.function_call_arguments.delta', output_index: output, delta: args.slice(0, 3) });
      events.push({ type: 'response.function_call_arguments.delta', output_index: output, delta: args.slice(3) });
      events.push({ type: 'response.function_call_arguments.done', output_index: output, arguments: args });
      events.push({ type: 'response.output_item.done', output_index: output, item: { type: 'function_call' } });
      output += 1;
    } else if ('serverTool' in piece) {
      const kind = piece.serverTool === 'web_search' ? 'web_search_call' : 'code_interpreter_call';
      events.push({ type: 'response.output_item.added', output_index: output, item: { type: kind, id: piece.id } });
      events.push({ type: `response.${kind}.in_progress`, output_index: output });
      events.push({ type: `response.${kind}.completed`, output_index: output });
      events.push({ type: 'response.output_item.done', output_index: output, item: { type: kind } });
      output += 1;
    }
  }
  if (end.incomplete) events.push({ type: 'response.incomplete', response: { status: 'incomplete', incomplete_details: { reason: end.incomplete } } });
  else events.push({ type: 'response.completed', response: { status: end.status ?? 'completed' } });
  return events;
}

/** A Gemini stream: one chunk per piece; the last chunk carries the finish reason. */
export function geminiEvents(pieces: (ScriptPiece | { signatureOnly: string } | { noId: string; input: Record<string, unknown> })[], finishReason = 'STOP'): Event[] {
  const chunks: Event[] = pieces.map((piece) => {
    let part: Event;
    if ('text' in piece) part = { text: piece.text };
    else if ('signatureOnly' in piece) part = { text: '', thoughtSignature: piece.signatureOnly };
    else if ('noId' in piece) part = { functionCall: { name: piece.noId, args: piece.input } };
    else if ('tool' in piece) part = { functionCall: { name: piece.tool, args: piece.input, id: piece.id }, ...(piece.signature ? { thoughtSignature: piece.signature } : {}) };
    else if ('serverTool' in piece) part = piece.serverTool === 'web_search' ? { groundingMetadata: { webSearchQueries: ['q'] } } : { executableCode: { code: 'print(1)' } };
    else part = { text: '' };
    return { candidates: [{ content: { role: 'model', parts: [part] } }] };
  });
  chunks.push({ candidates: [{ content: { role: 'model', parts: [] }, finishReason }], usageMetadata: { totalTokenCount: 10 } });
  return chunks;
}
