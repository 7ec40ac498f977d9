// The markup of a text Workmate places: its formatting tags balanced, whatever order the model closed them in.
import { expect, it } from 'vitest';
import { plannerTextHtml } from './plannerText';

it.each([
  ['<b><i>x</b></i> rest', '<b><i>x</i></b> rest'],
  ['<b>a<u>b</i>c</u>d</b>', '<b>a<u>bc</u>d</b>'],
  ['stray</b> close', 'stray close'],
  ['<i>open <b>both', '<i>open <b>both</b></i>'],
  ['<span style="color:red">r</span> <b style="x">s</b>', '&lt;span style=&quot;color:red&quot;&gt;r&lt;/span&gt; &lt;b style=&quot;x&quot;&gt;s&lt;/b&gt;'],
])('writes %j as %j', (text, html) => {
  expect(plannerTextHtml(text)).toBe(html);
});
