// Small line icons written into structure markup (stored with the canvas, so plain SVG text).
export const PENCIL_ICON =
  '<svg viewBox="0 0 24 24" width="12" height="12" aria-hidden="true"><path d="M4 20h4L19 9l-4-4L4 16v4z" fill="none" stroke="currentColor" stroke-width="2"></path></svg>';
export const PICTURE_ICON =
  '<svg viewBox="0 0 24 24" width="12" height="12" aria-hidden="true"><path d="M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4" fill="none" stroke="currentColor" stroke-width="2"></path></svg>';
