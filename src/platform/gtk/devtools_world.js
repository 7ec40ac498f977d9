// The shared helpers of the DevTools isolated world of a page, defined once per document: the handles of
// objects handed out by id and the protocol's description of a value.
const W = globalThis;
if (!W.__elvoraTools) {
  const objects = new Map();
  const groups = new Map();
  let next = 1;
  const keep = (value, group) => {
    const id = `${W.__elvoraDocument}.${next++}`;
    objects.set(id, value);
    if (group) { if (!groups.has(group)) groups.set(group, new Set()); groups.get(group).add(id); }
    return id;
  };
  const subtypeOf = (v) => {
    if (v === null) return 'null';
    if (Array.isArray(v)) return 'array';
    if (typeof Node !== 'undefined' && v instanceof Node) return 'node';
    if (v instanceof Error) return 'error';
    if (v instanceof RegExp) return 'regexp';
    if (v instanceof Date) return 'date';
    if (v instanceof Map) return 'map';
    if (v instanceof Set) return 'set';
    if (v instanceof Promise) return 'promise';
    return undefined;
  };
  const describeObject = (v, subtype) => {
    if (subtype === 'node') {
      let text = (v.nodeName || '').toLowerCase();
      if (v.id) text += '#' + v.id;
      if (v.className && typeof v.className === 'string') text += '.' + v.className.trim().split(/\s+/).join('.');
      return text;
    }
    if (subtype === 'error') return v.stack ? `${v.name}: ${v.message}\n${v.stack}` : String(v);
    if (subtype === 'array') return `Array(${v.length})`;
    if (typeof v === 'function') return String(v);
    return (v.constructor && v.constructor.name) || 'Object';
  };
  const remote = (v, byValue, group) => {
    const type = typeof v;
    if (v === undefined) return { type: 'undefined' };
    if (v === null) return { type: 'object', subtype: 'null', value: null };
    if (type === 'number') {
      if (Number.isNaN(v) || !Number.isFinite(v) || Object.is(v, -0)) {
        const text = Object.is(v, -0) ? '-0' : String(v);
        return { type, unserializableValue: text, description: text };
      }
      return { type, value: v, description: String(v) };
    }
    if (type === 'string' || type === 'boolean') return { type, value: v };
    if (type === 'bigint') return { type, unserializableValue: `${v}n`, description: `${v}n` };
    if (type === 'symbol') return { type, description: v.toString(), objectId: keep(v, group) };
    const subtype = subtypeOf(v);
    const out = { type };
    if (subtype) out.subtype = subtype;
    out.className = (v.constructor && v.constructor.name) || 'Object';
    out.description = describeObject(v, subtype);
    if (byValue && type !== 'function' && subtype !== 'node') {
      try { return { type, ...(subtype ? { subtype } : {}), value: JSON.parse(JSON.stringify(v)) }; } catch (e) {}
    }
    out.objectId = keep(v, group);
    return out;
  };
  W.__elvoraTools = {
    objects, groups, remote,
    release(group) { for (const id of groups.get(group) || []) objects.delete(id); groups.delete(group); },
    object(id) {
      if (!objects.has(id)) throw new Error('Could not find object with given id');
      return objects.get(id);
    },
  };
}
const T = W.__elvoraTools;
