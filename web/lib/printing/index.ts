// What the canvas editor uses to print: its share menu's and its free view's "Print" call printCanvas with
// the canvas's name, its "Print Header" setting, its capture and its notice line.
export { printCanvas, type PrintCanvasOptions, type ExportNoticeKind } from './printCanvas';
