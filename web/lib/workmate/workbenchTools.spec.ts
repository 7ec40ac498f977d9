// The Workbench tools over a recording stand-in for the Workbench commands.
import { describe, expect, it } from 'vitest';
import type { Workbench, WorkbenchRun } from '$lib/workbench/types';
import { executeWorkbenchTool, type WorkbenchCommands } from './workbenchTools';

function workbenchSide() {
  const files = new Map([['wb1/src/a.ts', 'let a = 1;\nlet b = 1;\n']]);
  const calls: unknown[][] = [];
  const bench = (id: string, path: string | null, agent = 'codex'): Workbench => ({
    id, idea_id: 'idea-1', title: `Bench ${id}`, workspace: { provider: 'local', locator: { path: path ?? '' } }, workspace_key: id,
    ui_state: { openTabs: ['README.md'], activePath: 'README.md', selectedAgent: agent, selectedModel: 'gpt-5.5', accessMode: 'default' } as never,
    created_at: '', updated_at: '', missing: false,
  });
  const benches = [bench('wb1', '/work/p'), bench('wb2', null)];
  const runs: Record<string, WorkbenchRun[]> = {
    wb1: Array.from({ length: 9 }, (_, i) => ({ id: `run${i}`, workbench_id: 'wb1', workspace_key: 'wb1', chat_id: null, user_message_id: null, session_id: null, assistant_message_id: null, status: i === 0 ? 'awaiting_approval' : 'completed', summary: null, prompt: `p${i}`, provider: 'codex', created_at: 't', updated_at: 'u' })),
    wb2: [],
  };
  const commands: WorkbenchCommands = {
    getWorkbenches: async () => benches,
    getWorkbench: async (id) => {
      const found = benches.find((b) => b.id === id);
      if (!found) throw new Error('Query returned no rows');
      return found;
    },
    getRuns: async (id) => runs[id] ?? [],
    getRunEvents: async () => [{ id: 'e1', run_id: 'run0', sequence: 1, event_type: 'started', created_at: 't', payload: '{}' }],
    updateUiState: async (...args) => void calls.push(['updateUiState', ...args]),
    readFile: async (id, path) => {
      const content = files.get(`${id}/${path}`);
      if (content === undefined) throw new Error('No such file');
      return content;
    },
    writeFile: async (id, path, contents) => void (calls.push(['writeFile', id, path]), files.set(`${id}/${path}`, contents)),
    send: async (input) => (calls.push(['send', input]), { run: runs.wb1[1], chat: { id: 'chat' } }),
    interrupt: async (runId) => void calls.push(['interrupt', runId]),
    approve: async (runId, decision) => void calls.push(['approve', runId, decision]),
  };
  const run = async (name: string, input: Record<string, unknown>) => {
    try {
      return JSON.parse(await executeWorkbenchTool(name, input, () => 'idea-1', commands));
    } catch (error) {
      return { failed: (error as Error).message };
    }
  };
  return { run, calls, files };
}

describe('the Workbench tools', () => {
  it('reads one Workbench or all with their eight latest runs', async () => {
    const { run } = workbenchSide();
    const all = await run('workbench_read', {});
    expect(all.workbenches.map((w: { id: string }) => w.id)).toEqual(['wb1', 'wb2']);
    expect(all.workbenches[0].recentRuns).toHaveLength(8);
    expect(all.workbenches[0].recentRuns[0]).toEqual({ id: 'run0', provider: 'codex', prompt: 'p0', status: 'awaiting_approval', summary: null, createdAt: 't', updatedAt: 'u' });
    expect((await run('workbench_read', { workbench_id: 'wb2' })).workbench.title).toBe('Bench wb2');
  });

  it.each([
    ['a single match', { old_text: 'let a = 1;', new_text: 'let a = $&2;' }, { replacements: 1 }, 'let a = $&2;\nlet b = 1;\n'],
    ['several matches without replace_all', { old_text: '= 1', new_text: '= 2' }, { failed: 'Multiple matches (2) found in src/a.ts. Set replace_all=true or provide a more specific old_text.' }, null],
    ['several matches with replace_all', { old_text: '= 1', new_text: '= 2', replace_all: true }, { replacements: 2 }, 'let a = 2;\nlet b = 2;\n'],
    ['no match', { old_text: 'zzz', new_text: '' }, { failed: 'Text not found in src/a.ts.' }, null],
  ])('applies an edit with %s', async (_, edit, result, content) => {
    const side = workbenchSide();
    expect(await side.run('workbench_apply_edit', { workbench_id: 'wb1', relative_path: 'src/a.ts', ...edit })).toMatchObject(result);
    if (content) expect(side.files.get('wb1/src/a.ts')).toBe(content);
  });

  it.each([
    ['workbench_open_file', { workbench_id: 'wb2', relative_path: 'a' }, 'Link a folder first before using Workbench.'],
    ['workbench_start_agent_run', { workbench_id: 'wb2', prompt: 'go' }, 'Link a folder first before using Workbench.'],
    ['workbench_read_run', {}, 'workbench_id or run_id is required.'],
    ['workbench_approve_run', { run_id: 'run3', decision: 'approve' }, 'This Workbench run is not waiting for approval.'],
    ['workbench_approve_run', { run_id: 'nope', decision: 'deny' }, 'Workbench run not found: nope'],
    ['workbench_read_file', { workbench_id: 'wb1', relative_path: 'missing.ts' }, 'No such file'],
    ['workbench_teleport', {}, 'Unknown workbench tool: workbench_teleport'],
  ])('%s fails with its text', async (name, input, failed) => {
    expect(await workbenchSide().run(name, input)).toEqual({ failed });
  });

  it('opens a file as the active tab, starts, reads, approves and interrupts runs', async () => {
    const side = workbenchSide();
    expect(await side.run('workbench_open_file', { workbench_id: 'wb1', relative_path: 'src/a.ts' })).toEqual({ ok: true, workbenchId: 'wb1', relativePath: 'src/a.ts' });
    expect(side.calls[0]).toEqual(['updateUiState', 'wb1', expect.objectContaining({ openTabs: ['README.md', 'src/a.ts'], activePath: 'src/a.ts' })]);
    expect(await side.run('workbench_start_agent_run', { workbench_id: 'wb1', prompt: 'Fix it' })).toMatchObject({ ok: true, run: { id: 'run1' } });
    expect(side.calls[1]).toEqual(['send', { workbenchId: 'wb1', chatId: null, content: 'Fix it', model: 'gpt-5.5', reasoningEffort: null, accessMode: 'default' }]);
    expect(await side.run('workbench_read_run', { run_id: 'run2' })).toMatchObject({ workbenchId: 'wb1', run: { id: 'run2' }, events: [{ id: 'e1', sequence: 1, eventType: 'started', createdAt: 't' }] });
    expect(await side.run('workbench_approve_run', { run_id: 'run0', decision: 'approve' })).toEqual({ ok: true, runId: 'run0', decision: 'approve' });
    expect(await side.run('workbench_interrupt_run', { run_id: 'run0' })).toEqual({ ok: true, runId: 'run0' });
    expect(side.calls.slice(2)).toEqual([['approve', 'run0', 'approve'], ['interrupt', 'run0']]);
  });
});
