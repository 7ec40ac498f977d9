// The leaf text of XML as a streaming reader takes it, in one piece or cut anywhere.
import { describe, expect, it } from 'vitest';
import { xmlLeafText, XmlLeafReader } from './xmlLeafText';

describe('leaf text of XML', () => {
  it.each([
    ['leaves joined, white space collapsed', '<?xml version="1.0"?><r><p><t> Hello </t><t>big\n  world</t></p><x/></r>', 'Hello big world'],
    ['entities, character references and CDATA', '<r><a>&lt;b&gt; &amp; &#65;&#x42;</a><b><![CDATA[<raw> & more]]></b></r>', '<b> & AB <raw> & more'],
    ['text of elements with children left out', '<r>outer<a>inner</a>tail</r>', 'inner'],
    ['comments and instructions skipped', '<r><!-- <a>no</a> --><?pi x?><a w:val="1 > 0">yes<!--c-->!</a></r>', 'yes!'],
    ['a mismatched end tag', '<r><a>x</b></r>', ''],
    ['an element left open', '<r><a>x</a>', ''],
    ['an unknown entity', '<r><a>&nbsp;</a></r>', ''],
    ['a document type with entities', '<!DOCTYPE r [<!ENTITY e "boom">]><r><a>&e;</a></r>', ''],
    ['two roots', '<r><a>x</a></r><r/>', ''],
    ['text outside the root', 'junk<r><a>x</a></r>', ''],
  ])('%s', (_, xml, text) => {
    expect(xmlLeafText(xml)).toBe(text);
    // Cut into pieces of every size, the streaming reader reads the same.
    for (const size of [1, 2, 3, 7]) {
      const reader = new XmlLeafReader({ text: Infinity, elements: Infinity });
      for (let at = 0; at < xml.length; at += size) reader.push(xml.slice(at, at + size));
      expect(reader.finish(true)).toBe(text);
    }
  });

  it('stops at its text and element bounds and keeps what it read', () => {
    expect(xmlLeafText('<r><a>one two</a><a>three</a></r>', { text: 5, elements: Infinity })).toBe('one t');
    const reader = new XmlLeafReader({ text: Infinity, elements: 3 });
    expect(reader.push('<r><a>one</a><a>two</a><a>three</a></r>')).toBe(false);
    expect([reader.finish(false), reader.elements]).toEqual(['one', 3]);
  });
});
