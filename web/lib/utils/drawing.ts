/** Brush widths, in pixels, offered by the idea editor's drawing tools. */
export const BRUSH_SIZES = [1, 3, 6, 12] as const;

/** The pen colour and width the drawing tools start with. */
export const DEFAULT_BRUSH_COLOR = '#f4f4f5';
export const DEFAULT_BRUSH_WIDTH = 4;
