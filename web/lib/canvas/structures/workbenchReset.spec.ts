// A Workbench element's saved state and its Reset, with records as the native side sends them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workbench } from '$lib/workbench/types';
import { FakeHost, HostError } from '../../../tests/fakeHost';
import { readResourceInitialState, recordResourceInitialState } from '../document';
import { buildCanvasSnapshot } from '../planner/buildSnapshot';
import { resetResource, resetSnapshot, workbenchElement, type ResourceCanvas } from './resourceActions';

const ui = (tabs: string[]) => ({
  openTabs: tabs,
  activePath: tabs[0] ?? null,
  selectedAgent: 'codex',
  selectedModel: 'gpt-5.4',
  reasoningEffort: 'high',
  accessMode: 'open',
  selectedRunId: null,
  selectedChatId: 'c1',
  chatOpen: true,
  sidebarView: 'explorer',
  diffPanelMode: 'allCurrent',
  panelSizes: { sidebar: 300, bottom: 200 },
});
const record = (id: string, path: string, tabs: string[] = ['src/a.ts']): Workbench => ({
  id,
  idea_id: 'idea',
  title: 'repo',
  workspace: { provider: 'local-folder', locator: { path } },
  workspace_key: path,
  ui_state: ui(tabs),
  created_at: 't',
  updated_at: 't',
  missing: false,
});

describe('a Workbench element', () => {
  it("records the record's folder and panel state as the state Reset returns to", () => {
    const element = workbenchElement(record('w1', '/home/u/repo'), 0, 0, '800px', '600px');
    recordResourceInitialState(element, new Map([['w1', record('w1', '/home/u/repo')]]));
    const state = readResourceInitialState(element)!;
    expect(state).toMatchObject({ kind: 'workbench', title: 'repo', workspace: { provider: 'local-folder', locator: { path: '/home/u/repo' } } });
    expect(state.uiState).toEqual(ui(['src/a.ts']));
  });

  it("shows Workmate the linked folder and the open files", () => {
    const surface = document.createElement('div');
    surface.append(workbenchElement(record('w1', '/home/u/repo'), 10, 20, '800px', '600px'));
    const snapshot = buildCanvasSnapshot(
      { surface, spaceName: 's', strokes: () => [], zones: () => [], connectedRegions: () => [], workbenchRecord: () => record('w1', '/home/u/repo') },
      undefined,
    );
    const element = snapshot.elements.find((e) => e.type === 'workbench') as { workbenchProperties: Record<string, unknown> };
    expect(element.workbenchProperties).toMatchObject({ workspacePath: '/home/u/repo', openTabs: ['src/a.ts'], activePath: 'src/a.ts' });
  });
});

describe('resetSnapshot', () => {
  const saved = { title: 'repo', workspace: record('x', '/home/u/repo').workspace, uiState: ui(['b.ts']) };
  it.each([
    ['the same folder as linked now', record('w1', '/home/u/repo'), saved, '/home/u/repo', ['b.ts']],
    ['a folder the element no longer links (an imported canvas)', record('w1', '/elsewhere'), saved, '', ['b.ts']],
    ['no current record', undefined, saved, '', ['b.ts']],
    ['no saved panel state', record('w1', '/home/u/repo', ['c.ts']), { ...saved, uiState: 'broken' }, '/home/u/repo', ['c.ts']],
  ])('from %s', (_, current, state, path, tabs) => {
    const snapshot = resetSnapshot('idea', current, state);
    // The native reader takes only a folder reference and a whole panel state, never null.
    expect(snapshot.workspace).toEqual({ provider: 'local-folder', locator: { path } });
    expect(snapshot.uiState?.openTabs).toEqual(tabs);
    expect(snapshot.uiState?.selectedAgent).toBe('codex');
  });
});

describe('Reset of a Workbench element', () => {
  let host: FakeHost;
  beforeEach(() => (host = new FakeHost()));
  afterEach(() => host.dispose());

  it('makes a workbench from the saved folder and state, puts it in the element and deletes the old one', async () => {
    const old = record('w1', '/home/u/repo');
    host
      .handle('create_workbench_from_snapshot', (request) => {
        const args = request.args as { workspace: unknown; uiState: { openTabs?: unknown } | null };
        if (!args.workspace || typeof args.uiState?.openTabs === 'undefined') throw new HostError('invalid type: null');
        return { ...record('w2', '/home/u/repo'), ui_state: args.uiState };
      })
      .handle('delete_workbench', () => null);
    const surface = document.createElement('div');
    document.body.append(surface);
    const element = workbenchElement(old, 0, 0, '800px', '600px');
    surface.append(element);
    recordResourceInitialState(element, new Map([['w1', old]]));
    const remembered: Workbench[] = [];
    const canvas = {
      surface,
      ideaId: 'idea',
      markChanged: vi.fn(),
      bindElement: vi.fn(),
      workbenchRecord: (id: string) => (id === 'w1' ? old : undefined),
      rememberWorkbench: (r: Workbench) => remembered.push(r),
      unmountWorkbenchView: vi.fn(),
    } as unknown as ResourceCanvas;

    expect(await resetResource(element, canvas)).toBe(true);
    const sent = host.requests.find((r) => r.cmd === 'create_workbench_from_snapshot')!.args as Record<string, unknown>;
    expect(sent).toMatchObject({ ideaId: 'idea', title: 'repo', workspace: old.workspace, uiState: old.ui_state });
    expect(surface.querySelector<HTMLElement>('.workbench-structure')!.dataset.structureId).toBe('w2');
    expect(remembered.map((r) => r.id)).toEqual(['w2']);
    expect(host.requests.find((r) => r.cmd === 'delete_workbench')?.args).toEqual({ id: 'w1' });
    surface.remove();
  });
});
