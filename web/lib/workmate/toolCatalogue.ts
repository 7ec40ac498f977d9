// The tools Workmate offers its models: definitions in the client-tool form, the ready-made lists, and
// the named sets that decide how a call is confirmed, executed, followed up and stored.
import type { WorkmateBlock } from './metadata';

export interface JsonSchema {
  type: string;
  properties?: Record<string, JsonSchema>;
  required?: string[];
  items?: JsonSchema;
  enum?: string[];
  minItems?: number;
}

export interface WorkmateToolDefinition {
  name: string;
  description: string;
  input_schema: { type: 'object'; properties: Record<string, JsonSchema>; required: string[] };
}

export interface ServerToolDefinition {
  type: string;
  name: string;
  max_uses?: number;
}

export type ToolListEntry = WorkmateToolDefinition | ServerToolDefinition;

export function isServerTool(entry: ToolListEntry): entry is ServerToolDefinition {
  return 'type' in entry && !('input_schema' in entry);
}

const str: JsonSchema = { type: 'string' };
const num: JsonSchema = { type: 'number' };
const bool: JsonSchema = { type: 'boolean' };
const oneOf = (...values: string[]): JsonSchema => ({ type: 'string', enum: values });
const strings = (minItems?: number): JsonSchema => ({ type: 'array', items: str, ...(minItems ? { minItems } : {}) });

function tool(name: string, description: string, properties: Record<string, JsonSchema> = {}, required: string[] = []): WorkmateToolDefinition {
  return { name, description, input_schema: { type: 'object', properties, required } };
}

export const STRUCTURE_TYPES = [
  'flowchart', 'mindmap', 'venn', 'decisiontree', 'hierarchy', 'timeline', 'matrix2x2', 'kanban', 'gantt',
  'fishbone', 'storyboard', 'checklist', 'shape-rectangle', 'shape-circle', 'shape-diamond', 'shape-triangle',
  'shape-arrow', 'shape-star', 'connector-line', 'connector-arrow', 'connector-dotted', 'connector-double',
];

const BORDER_STYLE = oneOf('solid', 'dashed', 'dotted', 'none');
const lineProps = { from_row: num, from_col: num, to_row: num, to_col: num, color: str, stroke_width: num };
const lineRequired = ['from_row', 'from_col', 'to_row', 'to_col', 'color'];
const userRequestNote = (what: string) =>
  ` Set explicit_user_request=true only when the user directly asked to ${what} that specific user-created item.`;

const canvasTools: WorkmateToolDefinition[] = [
  tool('canvas_read', 'Get a fresh canvas snapshot.'),
  tool('canvas_add_text', 'Place a text block.', { row: num, col: num, text: str }, ['row', 'col', 'text']),
  tool('canvas_add_structure', 'Insert a structure template.', { type: oneOf(...STRUCTURE_TYPES), row: num, col: num }, ['type', 'row', 'col']),
  tool(
    'canvas_add_content_card',
    'Place a content card.',
    { card_type: oneOf('image', 'youtube', 'pdf', 'link', 'text'), url: str, title: str, description: str, thumbnail_url: str, row: num, col: num },
    ['card_type', 'title', 'row', 'col'],
  ),
  tool('canvas_edit_text', 'Edit a text block.' + userRequestNote('edit'), { element_id: str, new_text: str, font_size: num, explicit_user_request: bool }, ['element_id']),
  tool(
    'canvas_edit_structure_text',
    'Edit a structure node.' + userRequestNote('edit'),
    { element_id: str, node_selector: str, new_text: str, font_size: num, explicit_user_request: bool },
    ['element_id', 'node_selector'],
  ),
  tool(
    'canvas_edit_zone',
    'Update zone properties.',
    { zone_id: str, name: str, description: str, text_color: str, background_color: str, border_color: str, border_width: num, border_style: BORDER_STYLE, opacity: num },
    ['zone_id'],
  ),
  tool(
    'canvas_remove_element',
    'Remove an element.' + userRequestNote('delete'),
    { target_type: oneOf('text', 'structure', 'zone'), element_id: str, explicit_user_request: bool },
    ['target_type', 'element_id'],
  ),
  tool(
    'canvas_move_element',
    'Move an element.' + userRequestNote('move'),
    { target_type: oneOf('text', 'structure'), element_id: str, row: num, col: num, explicit_user_request: bool },
    ['target_type', 'element_id', 'row', 'col'],
  ),
  tool(
    'canvas_transform_element',
    'Rotate or scale an element.' + userRequestNote('resize, rotate, or otherwise transform'),
    { target_type: oneOf('text', 'structure'), element_id: str, rotation: num, scale_x: num, scale_y: num, explicit_user_request: bool },
    ['target_type', 'element_id'],
  ),
  tool(
    'canvas_create_zone',
    'Create a zone.',
    {
      blocks: strings(1), name: str, description: str, text_color: str, background_color: str, border_color: str,
      border_width: num, border_style: BORDER_STYLE, opacity: num, connect_blocks: bool,
    },
    ['blocks'],
  ),
  tool('canvas_add_to_zone', 'Expand a zone.', { zone_id: str, blocks: strings(1) }, ['zone_id', 'blocks']),
  tool('canvas_connect_blocks', 'Connect blocks.', { blocks: strings(2) }, ['blocks']),
  tool('canvas_disconnect_blocks', 'Disconnect blocks.', { blocks: strings(1) }, ['blocks']),
  tool(
    'canvas_draw',
    'Draw a freehand stroke.',
    {
      points: { type: 'array', items: { type: 'object', properties: { row: num, col: num }, required: ['row', 'col'] }, minItems: 2 },
      color: str,
      width: num,
    },
    ['points', 'color'],
  ),
  tool('canvas_draw_line', 'Draw a straight line between two points. Endpoints are block-grid coords (decimals OK).', lineProps, lineRequired),
  tool('canvas_draw_arrow', 'Draw an arrow from a start point to an end point. Arrowhead is auto-rendered at the end point.', lineProps, lineRequired),
  tool(
    'canvas_draw_circle',
    'Draw a smooth circle outline. center_row/center_col is the center, radius is in block units (e.g. 0.5 = half a block).',
    { center_row: num, center_col: num, radius: num, color: str, stroke_width: num },
    ['center_row', 'center_col', 'radius', 'color'],
  ),
  tool(
    'canvas_draw_rectangle',
    'Draw a rectangle outline. row/col is the top-left corner; width/height are in block units.',
    { row: num, col: num, width: num, height: num, color: str, stroke_width: num },
    ['row', 'col', 'width', 'height', 'color'],
  ),
  tool('canvas_clear_drawing', 'Clear all drawings.'),
  tool('canvas_add_structure_node', 'Add a node to a structure.', { element_id: str, text: str, node_type: oneOf('process', 'decision') }, ['element_id']),
  tool('canvas_remove_structure_node', 'Remove a node from a structure.', { element_id: str, node_selector: str }, ['element_id', 'node_selector']),
];

const id = { instance_id: str };
const browserTools: WorkmateToolDefinition[] = [
  tool('browser_open', 'Open a browser on the canvas.', { url: str, row: num, col: num }, ['url', 'row', 'col']),
  tool('browser_close', 'Close a browser instance.', id, ['instance_id']),
  tool('browser_navigate', 'Navigate to a URL.', { ...id, url: str }, ['instance_id', 'url']),
  tool('browser_back', 'Go back in history.', id, ['instance_id']),
  tool('browser_forward', 'Go forward in history.', id, ['instance_id']),
  tool('browser_refresh', 'Reload the page.', id, ['instance_id']),
  tool('browser_new_tab', 'Open a new tab.', { ...id, url: str }, ['instance_id']),
  tool('browser_close_tab', 'Close a tab.', { ...id, tab_id: str }, ['instance_id', 'tab_id']),
  tool('browser_switch_tab', 'Switch active tab.', { ...id, tab_id: str }, ['instance_id', 'tab_id']),
  tool('browser_read', 'Read browser state.', id, []),
  tool('browser_read_page_text', 'Read page text content.', id, ['instance_id']),
  tool('browser_click', 'Click an element by CSS selector.', { ...id, selector: str }, ['instance_id', 'selector']),
  tool('browser_type', 'Type text into an input.', { ...id, selector: str, text: str, clear: bool }, ['instance_id', 'selector', 'text']),
  tool(
    'browser_key_press',
    'Press a key.',
    { ...id, key: str, modifiers: { type: 'array', items: oneOf('Ctrl', 'Shift', 'Alt', 'Meta') } },
    ['instance_id', 'key'],
  ),
  tool(
    'browser_upload_file',
    'Upload file(s) through Elvora native file selection. Never provide filesystem paths.',
    { ...id, selector: str, multiple: bool },
    ['instance_id', 'selector'],
  ),
  tool('browser_scroll', 'Scroll the page.', { ...id, direction: oneOf('up', 'down'), amount: num }, ['instance_id', 'direction']),
  tool('browser_snapshot', 'Get structured page snapshot.', id, ['instance_id']),
  tool('browser_eval_js', 'Execute JavaScript in the page.', { ...id, code: str }, ['instance_id', 'code']),
];

const wb = { workbench_id: str };
const workbenchToolDefinitions: WorkmateToolDefinition[] = [
  tool('workbench_read', 'Read Workbench state.', wb, []),
  tool('workbench_open_file', 'Open a file in a Workbench.', { ...wb, relative_path: str }, ['workbench_id', 'relative_path']),
  tool('workbench_read_file', 'Read a file from a Workbench.', { ...wb, relative_path: str }, ['workbench_id', 'relative_path']),
  tool(
    'workbench_apply_edit',
    'Apply a string replacement in a file.',
    { ...wb, relative_path: str, old_text: str, new_text: str, replace_all: bool },
    ['workbench_id', 'relative_path', 'old_text', 'new_text'],
  ),
  tool('workbench_start_agent_run', 'Start a Codex run.', { ...wb, prompt: str }, ['workbench_id', 'prompt']),
  tool('workbench_read_run', 'Read Workbench runs.', { ...wb, run_id: str }, []),
  tool(
    'workbench_approve_run',
    'Approve or deny a pending default/balanced Workbench checkpoint. Open mode auto-approves and is not approved through this tool.',
    { run_id: str, decision: oneOf('approve', 'deny') },
    ['run_id', 'decision'],
  ),
  tool('workbench_interrupt_run', 'Interrupt a run.', { run_id: str }, ['run_id']),
];

export const workmateTools: readonly WorkmateToolDefinition[] = [...canvasTools, ...browserTools, ...workbenchToolDefinitions];

export const serverTools: readonly ServerToolDefinition[] = [
  { type: 'web_search_20250305', name: 'web_search', max_uses: 5 },
  { type: 'web_fetch_20250910', name: 'web_fetch', max_uses: 5 },
  { type: 'code_execution_20250825', name: 'code_execution' },
];

const names = (tools: readonly WorkmateToolDefinition[]) => tools.map((t) => t.name);

export const canvasBusTools: ReadonlySet<string> = new Set([...names(canvasTools), ...names(browserTools)]);
export const workbenchTools: ReadonlySet<string> = new Set(names(workbenchToolDefinitions));
export const readOnlyTools: ReadonlySet<string> = new Set([
  'canvas_read', 'browser_read', 'browser_read_page_text', 'browser_snapshot', 'workbench_read', 'workbench_read_run',
]);
const NON_MUTATING_BUS_TOOLS = new Set(['canvas_read', 'browser_read', 'browser_read_page_text', 'browser_snapshot', 'browser_eval_js']);
export const mutatingTools: ReadonlySet<string> = new Set([...canvasBusTools].filter((n) => !NON_MUTATING_BUS_TOOLS.has(n)));
export const alwaysConfirmTools: ReadonlySet<string> = new Set([
  'browser_read_page_text', 'browser_snapshot', 'browser_back', 'browser_click', 'browser_close', 'browser_close_tab',
  'browser_forward', 'browser_key_press', 'browser_navigate', 'browser_new_tab', 'browser_open', 'browser_refresh',
  'browser_scroll', 'browser_switch_tab', 'browser_type', 'str_replace_based_edit_tool', 'workbench_read_file',
  'workbench_apply_edit', 'workbench_start_agent_run', 'workbench_approve_run', 'workbench_interrupt_run',
  'browser_eval_js', 'browser_upload_file',
]);
/** Asked about in every mode, "elvora" included: a Workbench checkpoint is the user's decision. */
export const userDecisionTools: ReadonlySet<string> = new Set(['workbench_approve_run']);
export const reviewAdjustmentTools: readonly string[] = [
  'canvas_move_element', 'canvas_transform_element', 'canvas_edit_text', 'canvas_edit_structure_text', 'canvas_edit_zone',
];
export const positionedTools: ReadonlySet<string> = new Set([
  'canvas_add_text', 'canvas_add_structure', 'canvas_add_content_card', 'canvas_move_element', 'browser_open',
]);

export const fullToolList: readonly ToolListEntry[] = [...serverTools, ...workmateTools];
export const chatToolList: readonly ToolListEntry[] = [...serverTools, ...workmateTools.filter((t) => readOnlyTools.has(t.name))];
export const reviewToolList: readonly ToolListEntry[] = workmateTools.filter((t) => reviewAdjustmentTools.includes(t.name));

export const isCanvasBusTool = (name: string) => canvasBusTools.has(name);
export const isWorkbenchTool = (name: string) => workbenchTools.has(name);
export const isMutatingTool = (name: string) => mutatingTools.has(name);
export const isReadOnlyTool = (name: string) => readOnlyTools.has(name);
export const isAlwaysConfirmTool = (name: string) => alwaysConfirmTools.has(name);

/** An answer's blocks as stored: without the tool uses of canvas and Workbench tools. */
export function withoutBusToolUses(blocks: readonly WorkmateBlock[]): WorkmateBlock[] {
  return blocks.filter((b) => !(b.type === 'tool_use' && (canvasBusTools.has(b.name) || workbenchTools.has(b.name))));
}
