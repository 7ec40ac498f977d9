/**
 * A workspace path as the page shows it. A file name that is not UTF-8 travels as "\0" followed by its
 * UTF-8 runs, with every other byte and "%" written as "%XX"; shown, such a name reads with U+FFFD in
 * place of what is not UTF-8. The path itself goes back to the program unchanged.
 */
export function shownPath(path: string): string {
  if (!path.includes('\0')) return path;
  return path
    .split('/')
    .map((component) => (component.startsWith('\0') ? shownName(component.slice(1)) : component))
    .join('/');
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

function shownName(encoded: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < encoded.length; ) {
    const hex = encoded[i] === '%' ? encoded.slice(i + 1, i + 3) : '';
    if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 3;
    } else {
      const next = encoded.indexOf('%', i + 1);
      const end = next < 0 ? encoded.length : next;
      bytes.push(...encoder.encode(encoded.slice(i, end)));
      i = end;
    }
  }
  return decoder.decode(new Uint8Array(bytes));
}
