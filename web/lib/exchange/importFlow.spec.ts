import { describe, expect, it, vi } from 'vitest';
import type { Idea } from '$lib/api/types';
import { ApiError } from '$lib/api/callCommand';
import { ImportFlow, IMPORT_TEXT, IMPORT_TITLE, type ImportDeps } from './importFlow.svelte';
import type { ImportProgressEvent } from './progress';

const pendingContent = JSON.stringify({ text: 'x', isSpace: true, spaceName: 'Plan', remoteImagesTrusted: false });
const idea = (id: string, content = pendingContent): Idea => ({
  id,
  content,
  group_id: null,
  created_at: 't',
  updated_at: 't',
  attachments: [],
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function harness(overrides: Partial<ImportDeps> = {}) {
  const handlers = new Set<(event: ImportProgressEvent) => void>();
  const runs = new Map<string, ReturnType<typeof deferred<Idea>>>();
  let openFile: ((path: string) => void) | null = null;
  let ids = 0;
  const deps: ImportDeps = {
    confirm: vi.fn(async () => true),
    takePendingPath: vi.fn(async () => null),
    onOpenFile: vi.fn(async (handler) => {
      openFile = handler;
      return () => (openFile = null);
    }),
    onProgress: vi.fn(async (handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    }),
    importCanvas: vi.fn((_path: string, _group: null, importId: string) => {
      const run = deferred<Idea>();
      runs.set(importId, run);
      return run.promise;
    }),
    cancelImport: vi.fn(async () => null),
    updateIdea: vi.fn(async (id: string, content: string) => idea(id, content)),
    reloadIdeas: vi.fn(async () => {}),
    openIdea: vi.fn(),
    notice: vi.fn(),
    newImportId: () => `import-${++ids}`,
    ...overrides,
  };
  const flow = new ImportFlow(deps);
  const emit = (event: Partial<ImportProgressEvent> & { importId: string }) =>
    handlers.forEach((handler) => handler({ phase: 'extracting', completedBytes: 0, totalBytes: 0, currentFile: null, ...event }));
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { flow, deps, runs, emit, settled, handlers, openFile: (path: string) => openFile?.(path) };
}

describe('import flow', () => {
  it('asks first; declined, nothing is imported', async () => {
    const { flow, deps } = harness({ confirm: vi.fn(async () => false) });
    await flow.importPath('/in/plan.vsq');
    expect(deps.confirm).toHaveBeenCalledWith({ title: IMPORT_TITLE, message: IMPORT_TEXT, confirmLabel: 'Import Canvas', tone: 'neutral' });
    expect(deps.importCanvas).not.toHaveBeenCalled();
    expect(flow.imports).toEqual([]);
  });

  it('keeps one progress state per import, and Cancel cancels that import only', async () => {
    const { flow, deps, runs, emit, settled, handlers } = harness();
    const first = flow.importPath('/a.vsq');
    const second = flow.importPath('/b.vsq');
    await settled();
    expect(flow.imports.map((state) => state.importId)).toEqual(['import-1', 'import-2']);
    expect(deps.importCanvas).toHaveBeenCalledWith('/a.vsq', null, 'import-1');

    emit({ importId: 'import-2', completedBytes: 5, totalBytes: 10 });
    expect(flow.imports[0]).toMatchObject({ phase: 'starting', completedBytes: 0, totalBytes: 0 });
    expect(flow.imports[1]).toMatchObject({ phase: 'extracting', completedBytes: 5, totalBytes: 10 });

    flow.cancel('import-1');
    flow.cancel('import-1');
    expect(deps.cancelImport).toHaveBeenCalledTimes(1);
    expect(deps.cancelImport).toHaveBeenCalledWith('import-1');
    emit({ importId: 'import-1', completedBytes: 1, totalBytes: 4 });
    expect(flow.imports[0]).toMatchObject({ cancelling: true, completedBytes: 1 });
    expect(flow.imports[1].cancelling).toBe(false);

    // The first import ends with the importer's text; the second one's toast stays.
    runs.get('import-1')!.reject(new ApiError('importCanvas', 'Import cancelled.'));
    await first;
    expect(deps.notice).toHaveBeenCalledWith('error', 'Import cancelled.', 6000);
    expect(flow.imports.map((state) => state.importId)).toEqual(['import-2']);
    expect(handlers.size).toBe(1);

    runs.get('import-2')!.resolve(idea('new'));
    await second;
    expect(flow.imports).toEqual([]);
    expect(handlers.size).toBe(0);
  });

  it('stores the accepted warning, reloads, opens the canvas and says so', async () => {
    const { flow, deps, runs, settled } = harness();
    const done = flow.importPath('/a.vsq');
    await settled();
    runs.get('import-1')!.resolve(idea('new'));
    await done;
    const stored = JSON.parse((deps.updateIdea as ReturnType<typeof vi.fn>).mock.calls[0][1]);
    expect(stored).toEqual({ ...JSON.parse(pendingContent), importWarningAcknowledged: true });
    expect(deps.reloadIdeas).toHaveBeenCalled();
    expect((deps.openIdea as ReturnType<typeof vi.fn>).mock.calls[0][0].id).toBe('new');
    expect(deps.notice).toHaveBeenCalledWith('success', 'Canvas imported.', 4000);
  });

  it('shows "Import failed." for a failure without text', async () => {
    const { flow, deps, runs, settled } = harness();
    const done = flow.importPath('/a.vsq');
    await settled();
    runs.get('import-1')!.reject(new ApiError('importCanvas', ''));
    await done;
    expect(deps.notice).toHaveBeenCalledWith('error', 'Import failed.', 6000);
    expect(deps.openIdea).not.toHaveBeenCalled();
  });

  it('imports the pending path of the start and every handed-over path until the page goes', async () => {
    const { flow, deps, settled, openFile } = harness({ takePendingPath: vi.fn(async () => '/start.vsq'), confirm: vi.fn(async () => false) });
    flow.start();
    await settled();
    openFile('');
    openFile('/second.vsq');
    flow.stop();
    openFile('/third.vsq');
    await settled();
    expect((deps.confirm as ReturnType<typeof vi.fn>).mock.calls).toHaveLength(2);
  });
});
