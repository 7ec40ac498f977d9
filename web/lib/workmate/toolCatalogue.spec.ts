// The tool catalogue's lists and sets.
import { describe, expect, it } from 'vitest';
import { text, use } from './testing/fakes';
import {
  alwaysConfirmTools, canvasBusTools, chatToolList, fullToolList, isMutatingTool, isReadOnlyTool, mutatingTools, workbenchTools,
  workmateTools, withoutBusToolUses,
} from './toolCatalogue';
import { isAutoApproved } from './toolPolicy';

describe('the tool catalogue', () => {
  it('lists 48 tools, 51 with the server tools first, and nine for chat', () => {
    expect(workmateTools).toHaveLength(48);
    expect(new Set(workmateTools.map((t) => t.name)).size).toBe(48);
    expect(fullToolList).toHaveLength(51);
    expect(fullToolList.slice(0, 3).map((t) => t.name)).toEqual(['web_search', 'web_fetch', 'code_execution']);
    expect(chatToolList.map((t) => t.name)).toEqual([
      'web_search', 'web_fetch', 'code_execution', 'canvas_read', 'browser_read', 'browser_read_page_text', 'browser_snapshot', 'workbench_read', 'workbench_read_run',
    ]);
    expect([canvasBusTools.size, workbenchTools.size, mutatingTools.size, alwaysConfirmTools.size]).toEqual([40, 8, 35, 23]);
  });

  it('gives every tool an object schema whose required names are properties', () => {
    for (const tool of workmateTools) {
      expect(tool.input_schema.type).toBe('object');
      for (const name of tool.input_schema.required) expect(Object.keys(tool.input_schema.properties)).toContain(name);
    }
  });

  it.each([
    ['browser_read_page_text', 'assist', false],
    ['browser_snapshot', 'chat', false],
    ['canvas_read', 'chat', true],
    ['canvas_add_text', 'assist', false],
    ['canvas_add_text', 'elvora', true],
    ['browser_eval_js', 'elvora', true],
    ['workbench_approve_run', 'elvora', false],
  ] as const)('%s in %s mode runs without asking: %s', (tool, mode, auto) => {
    expect(isAutoApproved(mode, tool)).toBe(auto);
  });

  it('treats browser_eval_js as neither mutating nor read-only, and stores only text and server tool uses', () => {
    expect([isMutatingTool('browser_eval_js'), isReadOnlyTool('browser_eval_js')]).toEqual([false, false]);
    const server = { type: 'server_tool_use' as const, id: 's', name: 'web_search', input: {} };
    expect(withoutBusToolUses([text('Hi'), use('canvas_add_text'), server, use('workbench_read'), use('mystery_tool')])).toEqual([text('Hi'), server, use('mystery_tool')]);
  });
});
