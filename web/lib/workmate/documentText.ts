// Text of Office documents and ZIP archives for a Workmate attachment. Entries are inflated a piece at a
// time and read only as far as the bounds below allow: markup without text counts against them, so a
// small crafted file (one inflating to gigabytes, or naming the same data under thousands of parts) costs
// no more than they do.
import { ARCHIVE_MAX_FILES, EXTENSIONS, fileExtension, TEXT_LIMIT_CHARS, truncateFileText } from './attachments';
import { XmlLeafReader } from './xmlLeafText';
import { readEntryText, streamEntryText, zipEntries, type ZipEntry } from './zipEntries';

export interface DocumentLimits {
  /** Characters of markup read from one Office part, and from all parts of a file. */
  partChars: number;
  fileChars: number;
  /** Elements read from one Office part, and from all parts of a file. */
  partElements: number;
  fileElements: number;
}

export const DOCUMENT_LIMITS: DocumentLimits = {
  partChars: 16 * 1024 * 1024,
  fileChars: 32 * 1024 * 1024,
  partElements: 1_000_000,
  fileElements: 2_000_000,
};

const unreadable = (name: string) => new Error(`${name} does not contain readable text Workmate can send to the model.`);

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function officeEntries(ext: string, names: string[]): string[] {
  if (ext === 'docx') return names.filter((n) => n === 'word/document.xml');
  if (ext === 'xlsx')
    return [...names.filter((n) => n === 'xl/sharedStrings.xml'), ...names.filter((n) => /^xl\/worksheets\/sheet\d+\.xml$/i.test(n)).sort(byText)];
  return names.filter((n) => /^ppt\/slides\/slide\d+\.xml$/i.test(n)).sort(byText);
}

/** What the parts read so far took of a file's bounds. */
interface Spent {
  chars: number;
  elements: number;
}

/** The leaf text of one Office part, within what is left of the text budget and the file's bounds. */
function officePartText(bytes: Uint8Array, entry: ZipEntry, textLeft: number, limits: DocumentLimits, spent: Spent): string {
  const charsLeft = Math.min(limits.partChars, limits.fileChars - spent.chars);
  const reader = new XmlLeafReader({ text: textLeft, elements: Math.min(limits.partElements, limits.fileElements - spent.elements) });
  let read = 0;
  const whole = streamEntryText(bytes, entry, (piece) => {
    const taken = piece.slice(0, charsLeft - read);
    read += taken.length;
    return reader.push(taken) && read < charsLeft;
  });
  spent.chars += read;
  spent.elements += reader.elements;
  return reader.finish(whole && read < charsLeft);
}

/** The text of a docx, xlsx, pptx or zip file, at most the text budget in all. */
export function extractDocumentText(bytes: Uint8Array, name: string, limits: DocumentLimits = DOCUMENT_LIMITS): string {
  const ext = fileExtension(name) ?? '';
  const office = ext === 'docx' || ext === 'xlsx' || ext === 'pptx';
  const entries = new Map(zipEntries(bytes).filter((e) => !e.name.endsWith('/')).map((e) => [e.name, e]));
  const names = [...entries.keys()];
  const chosen = office
    ? officeEntries(ext, names)
    : names.filter((n) => EXTENSIONS.text.includes(fileExtension(n) ?? '')).sort(byText).slice(0, ARCHIVE_MAX_FILES);
  const spent: Spent = { chars: 0, elements: 0 };
  let taken = 0;
  const pieces: string[] = [];
  for (const entry of chosen) {
    if (taken >= TEXT_LIMIT_CHARS) break;
    if (office && (spent.chars >= limits.fileChars || spent.elements >= limits.fileElements)) break;
    const left = TEXT_LIMIT_CHARS - taken;
    const text = office ? officePartText(bytes, entries.get(entry)!, left, limits, spent) : readEntryText(bytes, entries.get(entry)!, left);
    if (!text.trim()) continue;
    const cut = text.slice(0, left);
    pieces.push(`--- ${entry} ---\n${cut.trim()}`);
    taken += cut.length;
  }
  const joined = pieces.join('\n\n').trim();
  if (!joined) throw unreadable(name);
  return truncateFileText(joined);
}
