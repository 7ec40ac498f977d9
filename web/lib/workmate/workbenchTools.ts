// Workmate's Workbench tools over the Workbench commands: each answers a JSON text or fails with an
// error text, native failures passing through as theirs.
import type { Workbench, WorkbenchRun, WorkbenchRunEvent, WorkbenchUiState } from '$lib/workbench/types';

export interface WorkbenchCommands {
  getWorkbenches(ideaId: string): Promise<Workbench[]>;
  getWorkbench(id: string): Promise<Workbench>;
  getRuns(workbenchId: string): Promise<WorkbenchRun[]>;
  getRunEvents(runId: string): Promise<WorkbenchRunEvent[]>;
  updateUiState(id: string, uiState: WorkbenchUiState): Promise<unknown>;
  readFile(workbenchId: string, relativePath: string): Promise<string>;
  writeFile(workbenchId: string, relativePath: string, contents: string): Promise<unknown>;
  send(input: { workbenchId: string; chatId: null; content: string; model: string | null; reasoningEffort: string | null; accessMode: string | null }): Promise<{ run: WorkbenchRun; chat: unknown }>;
  interrupt(runId: string): Promise<unknown>;
  approve(runId: string, decision: 'approve' | 'deny'): Promise<unknown>;
}

const text = (value: unknown, name: string): string => {
  if (typeof value !== 'string' || value === '') throw new Error(`${name} is required.`);
  return value;
};

function runSummary(run: WorkbenchRun) {
  return {
    id: run.id, provider: run.provider ?? null, prompt: run.prompt ?? null, status: run.status, summary: run.summary,
    createdAt: run.created_at ?? null, updatedAt: run.updated_at ?? null,
  };
}

function isLinked(workbench: Workbench): boolean {
  return !workbench.missing && typeof workbench.workspace?.locator?.path === 'string' && workbench.workspace.locator.path !== '';
}

async function describe(commands: WorkbenchCommands, workbench: Workbench) {
  const runs = await commands.getRuns(workbench.id);
  return {
    id: workbench.id, title: workbench.title, missing: workbench.missing, workspace: workbench.workspace, uiState: workbench.ui_state,
    recentRuns: runs.slice(0, 8).map(runSummary),
  };
}

/** The run with that id among the Workbenches of the active canvas. */
async function findRun(commands: WorkbenchCommands, ideaId: string, runId: string): Promise<WorkbenchRun> {
  for (const workbench of await commands.getWorkbenches(ideaId)) {
    const run = (await commands.getRuns(workbench.id)).find((r) => r.id === runId);
    if (run) return run;
  }
  throw new Error(`Workbench run not found: ${runId}`);
}

export async function executeWorkbenchTool(
  name: string,
  input: Record<string, unknown>,
  getActiveCanvas: () => string,
  commands: WorkbenchCommands,
): Promise<string> {
  const reply = (value: Record<string, unknown>) => JSON.stringify({ ok: true, ...value });
  switch (name) {
    case 'workbench_read': {
      if (typeof input.workbench_id === 'string' && input.workbench_id)
        return reply({ workbench: await describe(commands, await commands.getWorkbench(input.workbench_id)) });
      const all = await commands.getWorkbenches(getActiveCanvas());
      return reply({ workbenches: await Promise.all(all.map((w) => describe(commands, w))) });
    }
    case 'workbench_open_file': {
      const workbench = await commands.getWorkbench(text(input.workbench_id, 'workbench_id'));
      const relativePath = text(input.relative_path, 'relative_path');
      if (!isLinked(workbench)) throw new Error('Link a folder first before using Workbench.');
      const ui = workbench.ui_state;
      const tabs = Array.isArray(ui.openTabs) ? ui.openTabs : [];
      await commands.updateUiState(workbench.id, { ...ui, openTabs: tabs.includes(relativePath) ? tabs : [...tabs, relativePath], activePath: relativePath });
      return reply({ workbenchId: workbench.id, relativePath });
    }
    case 'workbench_read_file': {
      const workbenchId = text(input.workbench_id, 'workbench_id');
      const relativePath = text(input.relative_path, 'relative_path');
      return reply({ workbenchId, relativePath, content: await commands.readFile(workbenchId, relativePath) });
    }
    case 'workbench_apply_edit': {
      const workbenchId = text(input.workbench_id, 'workbench_id');
      const relativePath = text(input.relative_path, 'relative_path');
      const oldText = text(input.old_text, 'old_text');
      const newText = typeof input.new_text === 'string' ? input.new_text : '';
      const content = await commands.readFile(workbenchId, relativePath);
      const matches = content.split(oldText).length - 1;
      if (matches === 0) throw new Error(`Text not found in ${relativePath}.`);
      if (matches > 1 && input.replace_all !== true)
        throw new Error(`Multiple matches (${matches}) found in ${relativePath}. Set replace_all=true or provide a more specific old_text.`);
      // split/join rather than replace: "$&" and friends in the new text stay literal.
      await commands.writeFile(workbenchId, relativePath, content.split(oldText).join(newText));
      return reply({ workbenchId, relativePath, replacements: matches });
    }
    case 'workbench_start_agent_run': {
      const workbench = await commands.getWorkbench(text(input.workbench_id, 'workbench_id'));
      const prompt = text(input.prompt, 'prompt');
      const ui = workbench.ui_state;
      if (typeof ui.selectedAgent === 'string' && ui.selectedAgent !== 'codex') throw new Error('Workbench only supports Codex.');
      if (!isLinked(workbench)) throw new Error('Link a folder first before using Workbench.');
      const str = (v: unknown) => (typeof v === 'string' && v ? v : null);
      const sent = await commands.send({
        workbenchId: workbench.id, chatId: null, content: prompt, model: str(ui.selectedModel), reasoningEffort: str(ui.reasoningEffort), accessMode: str(ui.accessMode),
      });
      return reply({ run: sent.run, chat: sent.chat });
    }
    case 'workbench_read_run': {
      if (typeof input.run_id === 'string' && input.run_id) {
        const run = await findRun(commands, getActiveCanvas(), input.run_id);
        const events = (await commands.getRunEvents(run.id)).map((e) => ({
          id: e.id, sequence: e.sequence, eventType: e.event_type, createdAt: e.created_at, payload: e.payload,
        }));
        return reply({ workbenchId: run.workbench_id, run, events });
      }
      if (typeof input.workbench_id === 'string' && input.workbench_id)
        return reply({ workbenchId: input.workbench_id, runs: await commands.getRuns(input.workbench_id) });
      throw new Error('workbench_id or run_id is required.');
    }
    case 'workbench_interrupt_run': {
      const runId = text(input.run_id, 'run_id');
      await commands.interrupt(runId);
      return reply({ runId });
    }
    case 'workbench_approve_run': {
      const runId = text(input.run_id, 'run_id');
      const decision = input.decision === 'approve' ? 'approve' : input.decision === 'deny' ? 'deny' : null;
      if (!decision) throw new Error('decision must be "approve" or "deny".');
      const run = await findRun(commands, getActiveCanvas(), runId);
      if (run.status !== 'awaiting_approval') throw new Error('This Workbench run is not waiting for approval.');
      await commands.approve(runId, decision);
      return reply({ runId, decision });
    }
    default:
      throw new Error(`Unknown workbench tool: ${name}`);
  }
}

/** The program's Workbench commands. */
export async function programWorkbenchCommands(): Promise<WorkbenchCommands> {
  const api = await import('$lib/workbench/api');
  return {
    getWorkbenches: api.getWorkbenches,
    getWorkbench: api.getWorkbench,
    getRuns: api.getWorkbenchRuns,
    getRunEvents: api.getWorkbenchRunEvents,
    updateUiState: api.updateWorkbenchUiState,
    readFile: api.readFile,
    writeFile: api.writeFile,
    send: api.sendWorkbenchMessage,
    interrupt: api.interruptWorkbenchRun,
    approve: api.approveWorkbenchRun,
  };
}
