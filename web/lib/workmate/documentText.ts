// Text of Office documents and ZIP archives for a Workmate attachment. Entries are inflated only as far
// as the text budget needs, so a small archive that inflates to gigabytes costs no more than the budget.
import { zipEntries, readEntryText } from './zipEntries';
import { ARCHIVE_MAX_FILES, EXTENSIONS, fileExtension, TEXT_LIMIT_CHARS, truncateFileText } from './attachments';

/** Markup of an Office part may be far larger than its text; beyond this a part is read no further. */
export const OFFICE_PART_LIMIT_CHARS = 32 * 1024 * 1024;

const unreadable = (name: string) => new Error(`${name} does not contain readable text Workmate can send to the model.`);

export function xmlLeafText(xml: string): string {
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length) return '';
  const pieces: string[] = [];
  for (const element of Array.from(doc.getElementsByTagName('*'))) {
    if (element.children.length > 0) continue;
    const text = element.textContent?.trim();
    if (text) pieces.push(text);
  }
  return pieces.join(' ').replace(/\s+/g, ' ').trim();
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function officeEntries(ext: string, names: string[]): string[] {
  if (ext === 'docx') return names.filter((n) => n === 'word/document.xml');
  if (ext === 'xlsx')
    return [...names.filter((n) => n === 'xl/sharedStrings.xml'), ...names.filter((n) => /^xl\/worksheets\/sheet\d+\.xml$/i.test(n)).sort(byText)];
  return names.filter((n) => /^ppt\/slides\/slide\d+\.xml$/i.test(n)).sort(byText);
}

/** The text of a docx, xlsx, pptx or zip file, at most the text budget in all. */
export function extractDocumentText(bytes: Uint8Array, name: string): string {
  const ext = fileExtension(name) ?? '';
  const office = ext === 'docx' || ext === 'xlsx' || ext === 'pptx';
  const entries = new Map(zipEntries(bytes).filter((e) => !e.name.endsWith('/')).map((e) => [e.name, e]));
  const names = [...entries.keys()];
  const chosen = office
    ? officeEntries(ext, names)
    : names.filter((n) => EXTENSIONS.text.includes(fileExtension(n) ?? '')).sort(byText).slice(0, ARCHIVE_MAX_FILES);
  let taken = 0;
  const pieces: string[] = [];
  for (const entry of chosen) {
    if (taken >= TEXT_LIMIT_CHARS) break;
    const left = TEXT_LIMIT_CHARS - taken;
    const content = readEntryText(bytes, entries.get(entry)!, office ? OFFICE_PART_LIMIT_CHARS : left);
    const text = office ? xmlLeafText(content) : content;
    if (!text.trim()) continue;
    const cut = text.slice(0, TEXT_LIMIT_CHARS - taken);
    pieces.push(`--- ${entry} ---\n${cut.trim()}`);
    taken += cut.length;
  }
  const joined = pieces.join('\n\n').trim();
  if (!joined) throw unreadable(name);
  return truncateFileText(joined);
}
