// The framework's operations on the browser tiles' native web views, by label. Positions and sizes are
// the main page's CSS pixels, which the host takes as logical pixels.
import { invoke } from './transport';

export interface WebviewInfo {
  label: string;
  windowLabel: string;
}

const op = <T = null>(name: string, args: Record<string, unknown>) => invoke<T>(`plugin:webview|${name}`, args);

export const listWebviews = () => op<WebviewInfo[]>('get_all_webviews', {});

export const setWebviewPosition = (label: string, x: number, y: number) =>
  op('set_webview_position', { label, value: { Logical: { x, y } } });

export const setWebviewSize = (label: string, width: number, height: number) =>
  op('set_webview_size', { label, value: { Logical: { width, height } } });

export const setWebviewZoom = (label: string, value: number) => op('set_webview_zoom', { label, value });
export const showWebview = (label: string) => op('webview_show', { label });
export const hideWebview = (label: string) => op('webview_hide', { label });
export const closeWebview = (label: string) => op('webview_close', { label });
