import { deflateSync } from 'node:zlib';

// A PNG picture of the given size, made here, as poorly compressible as a photograph: smooth
// gradients with some texture under grain (a photo's sensor noise, which every encoder must keep
// and which makes each extra pixel cost bytes), different for every seed so that each upload is a
// picture of its own. A page that downloads wider files than it shows gets caught on this one.
export function pngPicture(width, height, seed) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  // Grain of a standard deviation of 16 levels: a sum of three uniform numbers from a seeded
  // xorshift, so the picture is the same on every run.
  let state = (seed * 2654435761) >>> 0 || 1;
  const uniform = () => {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state / 4294967296;
  };
  const grain = () => (uniform() + uniform() + uniform() - 1.5) * 32;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0, at = 0; y < height; y++) {
    rows[at++] = 0;
    for (let x = 0; x < width; x++) {
      const wave = Math.sin((x + seed * 37) / 23) * Math.cos(y / 17) * 24;
      rows[at++] = Math.max(0, Math.min(255, (x * 200) / width + wave + seed * 20 + grain()));
      rows[at++] = Math.max(0, Math.min(255, (y * 180) / height + wave + grain()));
      rows[at++] = Math.max(0, Math.min(255, 160 - wave + ((x * y) % 7) + grain()));
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', header), chunk('IDAT', deflateSync(rows)),
                        chunk('IEND', Buffer.alloc(0))]);
}
