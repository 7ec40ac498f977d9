// Workmate's canvas and browser tools: each call becomes bus commands for the open canvas and a result
// text for the model. New items are placed in whole blocks and stacked in their column.
import type { CommandResult } from '$lib/canvas/commandBus.svelte';
import { checkedSender, type BusSend } from './busCommands';
import type { CanvasSnapshot } from './canvasPort';
import type { ToolResultBlock, ToolUseBlock } from './metadata';
import { reviewGuard, type ReviewState } from './reviewPass';
import { isCanvasBusTool, isWorkbenchTool } from './toolCatalogue';
import { errorText } from '$lib/api/callCommand';

const BLOCK = 850;
const STACK_GAP = 15;
export const PLACED_HEIGHT = { text: 150, structure: 560, card: 250, browser: 600 } as const;

export const DISABLED_EDITOR_TEXT =
  'The Workmate text editor tool is disabled until a user-selected workspace root can be enforced. Use Workbench tools for approved project files.';
export const RAW_PATHS_TEXT = 'Raw filesystem paths are not allowed for browser uploads.';

/** The lowest occupied y per block column, for the running answer. */
export class PlacementColumns {
  private readonly bottoms = new Map<number, number>();

  reset(): void {
    this.bottoms.clear();
  }

  seed(snapshot: CanvasSnapshot): void {
    this.bottoms.clear();
    for (const e of snapshot.elements) {
      if (e.type !== 'text' && e.type !== 'structure') continue;
      if (!isNum(e.x) || !isNum(e.y) || !isNum(e.height)) continue;
      const column = Math.round(e.x / BLOCK);
      const scaleY = isNum(e.scaleY) && e.scaleY !== 0 ? e.scaleY : 1;
      const bottom = e.y + e.height * scaleY;
      this.bottoms.set(column, Math.max(this.bottoms.get(column) ?? -Infinity, bottom));
    }
  }

  stackedY(column: number, row: number): number {
    const top = row * BLOCK;
    const bottom = this.bottoms.get(column);
    return bottom !== undefined && bottom >= top ? bottom + STACK_GAP : top;
  }

  record(column: number, y: number, height: number): void {
    const bottom = y + height;
    if (bottom > (this.bottoms.get(column) ?? -Infinity)) this.bottoms.set(column, bottom);
  }
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown) => (typeof v === 'number' ? v : Number(v));

export interface ToolDeps {
  send: BusSend;
  snapshot: () => Promise<CanvasSnapshot>;
  format: (snapshot: CanvasSnapshot) => string;
  placement: PlacementColumns;
}

export function arrowPoints(x1: number, y1: number, x2: number, y2: number): { x: number; y: number }[] {
  const a = Math.atan2(y2 - y1, x2 - x1);
  const length = Math.hypot(x2 - x1, y2 - y1);
  const s = Math.min(20, Math.max(8, 0.18 * length));
  const c = Math.PI / 7;
  return [
    { x: x1, y: y1 },
    { x: x2, y: y2 },
    { x: x2 - s * Math.cos(a - c), y: y2 - s * Math.sin(a - c) },
    { x: x2, y: y2 },
    { x: x2 - s * Math.cos(a + c), y: y2 - s * Math.sin(a + c) },
  ];
}

export function circlePoints(cx: number, cy: number, r: number): { x: number; y: number }[] {
  const n = Math.max(24, Math.ceil(r / 4));
  return Array.from({ length: n + 1 }, (_, k) => ({ x: cx + r * Math.cos((2 * Math.PI * k) / n), y: cy + r * Math.sin((2 * Math.PI * k) / n) }));
}

const userContentText = (action: string, id: string) =>
  `Cannot ${action} '${id}': this is user-created content. Set explicit_user_request=true only when the user directly asked for this exact change.`;

/** Only given keys become params. */
function given(input: Record<string, unknown>, map: Record<string, string>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [from, to] of Object.entries(map)) if (input[from] !== undefined) out[to] = input[from];
  return out;
}

const ZONE_PROPS = {
  name: 'name',
  description: 'description',
  text_color: 'textColor',
  background_color: 'backgroundColor',
  border_color: 'borderColor',
  border_width: 'borderWidth',
  border_style: 'borderStyle',
  opacity: 'opacity',
};

export function createCanvasTools(deps: ToolDeps) {
  const send = checkedSender(deps.send);

  async function run(verb: string, params: Record<string, unknown>): Promise<CommandResult> {
    const result = await send(verb, params);
    if (!result.ok) throw new Error(result.error || `${verb} failed`);
    return result;
  }
  const okWith = (result: CommandResult) => JSON.stringify({ ok: true, ...((result.data as object) ?? {}) });
  const ok = () => JSON.stringify({ ok: true });

  function cell(input: Record<string, unknown>) {
    const col = Math.round(num(input.col));
    const row = Math.round(num(input.row));
    return { col, x: col * BLOCK, y: deps.placement.stackedY(col, row) };
  }

  async function guardUserContent(input: Record<string, unknown>, action: string): Promise<void> {
    const id = input.element_id;
    if (typeof id !== 'string' || input.explicit_user_request === true) return;
    if (id.startsWith('user-text-') || id.startsWith('initial-content-')) throw new Error(userContentText(action, id));
    let snapshot: CanvasSnapshot;
    try {
      snapshot = await deps.snapshot();
    } catch {
      throw new Error(`Cannot ${action} '${id}': Workmate could not verify whether this is user-created content.`);
    }
    if (snapshot.elements.some((e) => e.id === id && e.origin === 'user')) throw new Error(userContentText(action, id));
  }

  const lineWidth = (input: Record<string, unknown>) => (input.stroke_width ? num(input.stroke_width) : 4);

  async function executeCanvasTool(name: string, input: Record<string, unknown>): Promise<string> {
    if (name.startsWith('browser_')) return executeBrowserTool(name, input);
    switch (name) {
      case 'canvas_read':
        return deps.format(await deps.snapshot());
      case 'canvas_add_text': {
        const { col, x, y } = cell(input);
        const result = await run('addText', { x, y, text: input.text });
        deps.placement.record(col, y, PLACED_HEIGHT.text);
        return okWith(result);
      }
      case 'canvas_add_structure': {
        const { col, x, y } = cell(input);
        const result = await run('addStructure', { type: input.type, x, y });
        const elementId = (result.data as { elementId?: string } | undefined)?.elementId;
        if (elementId) await send('transformElement', { targetType: 'structure', elementId, scaleX: 1.4, scaleY: 1.4 });
        deps.placement.record(col, y, PLACED_HEIGHT.structure);
        return okWith(result);
      }
      case 'canvas_add_content_card': {
        const { col, x, y } = cell(input);
        const result = await run('addContentCard', {
          cardType: input.card_type,
          url: input.url,
          title: input.title,
          description: input.description,
          thumbnailUrl: input.thumbnail_url,
          x,
          y,
        });
        deps.placement.record(col, y, PLACED_HEIGHT.card);
        return okWith(result);
      }
      case 'canvas_edit_text':
        await guardUserContent(input, 'edit');
        return okWith(await run('editText', { elementId: input.element_id, ...given(input, { new_text: 'newText', font_size: 'fontSize' }) }));
      case 'canvas_edit_structure_text':
        await guardUserContent(input, 'edit');
        return okWith(
          await run('editStructureText', {
            elementId: input.element_id,
            nodeSelector: input.node_selector,
            ...given(input, { new_text: 'newText', font_size: 'fontSize' }),
          }),
        );
      case 'canvas_edit_zone':
        return okWith(await run('editZone', { zoneId: input.zone_id, properties: given(input, ZONE_PROPS) }));
      case 'canvas_remove_element':
        await guardUserContent(input, 'remove');
        await run('removeElement', { targetType: input.target_type, elementId: input.element_id });
        return ok();
      case 'canvas_move_element':
        await guardUserContent(input, 'move');
        await run('moveElement', { targetType: input.target_type, elementId: input.element_id, x: num(input.col) * BLOCK, y: num(input.row) * BLOCK });
        return ok();
      case 'canvas_transform_element':
        await guardUserContent(input, 'transform');
        await run('transformElement', {
          targetType: input.target_type,
          elementId: input.element_id,
          ...given(input, { rotation: 'rotation', scale_x: 'scaleX', scale_y: 'scaleY' }),
        });
        return ok();
      case 'canvas_create_zone':
        return okWith(await run('createZone', { blocks: input.blocks, ...given(input, { ...ZONE_PROPS, connect_blocks: 'connectBlocks' }) }));
      case 'canvas_add_to_zone':
        await run('addToZone', { zoneId: input.zone_id, blocks: input.blocks });
        return ok();
      case 'canvas_connect_blocks':
        return okWith(await run('connectBlocks', { blocks: input.blocks }));
      case 'canvas_disconnect_blocks':
        await run('disconnectBlocks', { blocks: input.blocks });
        return ok();
      case 'canvas_draw': {
        const points = Array.isArray(input.points)
          ? (input.points as { col?: unknown; row?: unknown }[]).map((p) => ({ x: num(p?.col) * BLOCK, y: num(p?.row) * BLOCK }))
          : input.points;
        return okWith(await run('addStroke', { points, color: input.color, width: input.width ? num(input.width) : 4 }));
      }
      case 'canvas_draw_line': {
        const points = [
          { x: num(input.from_col) * BLOCK, y: num(input.from_row) * BLOCK },
          { x: num(input.to_col) * BLOCK, y: num(input.to_row) * BLOCK },
        ];
        return okWith(await run('addStroke', { points, color: input.color, width: lineWidth(input) }));
      }
      case 'canvas_draw_arrow': {
        const points = arrowPoints(num(input.from_col) * BLOCK, num(input.from_row) * BLOCK, num(input.to_col) * BLOCK, num(input.to_row) * BLOCK);
        return okWith(await run('addStroke', { points, color: input.color, width: lineWidth(input) }));
      }
      case 'canvas_draw_circle': {
        const points = circlePoints(num(input.center_col) * BLOCK, num(input.center_row) * BLOCK, num(input.radius) * BLOCK);
        return okWith(await run('addStroke', { points, color: input.color, width: lineWidth(input) }));
      }
      case 'canvas_draw_rectangle': {
        const left = num(input.col) * BLOCK;
        const top = num(input.row) * BLOCK;
        const right = left + num(input.width) * BLOCK;
        const bottom = top + num(input.height) * BLOCK;
        const points = [
          { x: left, y: top },
          { x: right, y: top },
          { x: right, y: bottom },
          { x: left, y: bottom },
          { x: left, y: top },
        ];
        return okWith(await run('addStroke', { points, color: input.color, width: lineWidth(input) }));
      }
      case 'canvas_clear_drawing':
        await run('clearStrokes', {});
        return ok();
      case 'canvas_add_structure_node':
        return okWith(await run('addStructureNode', { elementId: input.element_id, text: input.text, nodeType: input.node_type }));
      case 'canvas_remove_structure_node':
        return okWith(await run('removeStructureNode', { elementId: input.element_id, nodeSelector: input.node_selector }));
      default:
        throw new Error(`Unknown canvas tool: ${name}`);
    }
  }

  const SIMPLE_BROWSER: Record<string, string> = {
    browser_close: 'closeBrowser',
    browser_back: 'browserBack',
    browser_forward: 'browserForward',
    browser_refresh: 'browserRefresh',
  };
  const DATA_BROWSER: Record<string, [string, Record<string, string>]> = {
    browser_new_tab: ['browserNewTab', { instance_id: 'instanceId', url: 'url' }],
    browser_read: ['readBrowser', { instance_id: 'instanceId' }],
    browser_read_page_text: ['browserReadPageText', { instance_id: 'instanceId' }],
    browser_click: ['browserClick', { instance_id: 'instanceId', selector: 'selector' }],
    browser_type: ['browserType', { instance_id: 'instanceId', selector: 'selector', text: 'text', clear: 'clear' }],
    browser_key_press: ['browserKeyPress', { instance_id: 'instanceId', key: 'key', modifiers: 'modifiers' }],
    browser_scroll: ['browserScroll', { instance_id: 'instanceId', direction: 'direction', amount: 'amount' }],
    browser_snapshot: ['browserSnapshot', { instance_id: 'instanceId' }],
    browser_eval_js: ['browserEvalJs', { instance_id: 'instanceId', code: 'code' }],
    browser_upload_file: ['browserUploadFile', { instance_id: 'instanceId', selector: 'selector', multiple: 'multiple' }],
  };

  async function executeBrowserTool(name: string, input: Record<string, unknown>): Promise<string> {
    if (name === 'browser_open') {
      const { col, x, y } = cell(input);
      const result = await run('addBrowser', { url: input.url, x, y });
      deps.placement.record(col, y, PLACED_HEIGHT.browser);
      return okWith(result);
    }
    if (name === 'browser_navigate') {
      await run('navigateBrowser', { instanceId: input.instance_id, url: input.url });
      return ok();
    }
    if (name === 'browser_close_tab' || name === 'browser_switch_tab') {
      await run(name === 'browser_close_tab' ? 'browserCloseTab' : 'browserSwitchTab', { instanceId: input.instance_id, tabId: input.tab_id });
      return ok();
    }
    if (SIMPLE_BROWSER[name]) {
      await run(SIMPLE_BROWSER[name], { instanceId: input.instance_id });
      return ok();
    }
    const entry = DATA_BROWSER[name];
    if (!entry) throw new Error(`Unknown browser tool: ${name}`);
    if (name === 'browser_upload_file' && ['filePath', 'filePaths', 'path', 'paths'].some((k) => k in input)) throw new Error(RAW_PATHS_TEXT);
    return okWith(await run(entry[0], given(input, entry[1])));
  }

  return { executeCanvasTool, executeBrowserTool, guardUserContent };
}

export type WorkbenchToolRunner = (name: string, input: Record<string, unknown>, getActiveCanvas: () => string) => Promise<string>;

/** The single entry for a model's tool call; every failure becomes an error result. */
export async function executeWorkmateTool(
  call: ToolUseBlock,
  review: ReviewState | null,
  getActiveCanvas: () => string,
  tools: ReturnType<typeof createCanvasTools>,
  workbench: WorkbenchToolRunner,
): Promise<ToolResultBlock> {
  const result = (content: string, isError = false): ToolResultBlock => ({
    type: 'tool_result',
    tool_use_id: call.id,
    content,
    ...(isError ? { is_error: true } : {}),
  });
  try {
    if (call.name === 'str_replace_based_edit_tool') return result(`Tool error: ${DISABLED_EDITOR_TEXT}`, true);
    if (isCanvasBusTool(call.name)) {
      if (review) {
        const reason = reviewGuard(call, review);
        if (reason) return result(`Review constraint: ${reason}`, true);
      }
      return result(await tools.executeCanvasTool(call.name, call.input ?? {}));
    }
    if (isWorkbenchTool(call.name)) return result(await workbench(call.name, call.input ?? {}, getActiveCanvas));
    return result(`Unknown tool: ${call.name}`, true);
  } catch (error) {
    return result(`Tool error: ${errorText(error)}`, true);
  }
}
