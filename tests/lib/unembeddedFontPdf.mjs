// A one-page PDF written by hand whose text uses a font the file names but does not embed, as decks
// written by office programs name Calibri and the like. PDF writing libraries embed every font, or
// allow only the standard ones, so the file is written here.

/**
 * `font`: the font's name (e.g. "Calibri", or a standard one such as "Helvetica"); `lines`: each
 * `{ size, x, y, text }` in points on a 960 × 540 page, the text plain ASCII without parentheses
 * or backslashes.
 */
export function unembeddedFontPdf(font, lines) {
  const content = lines
    .map(({ size, x, y, text }) => `BT /F1 ${size} Tf ${x} ${y} Td (${text}) Tj ET`)
    .join("\n");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 960 540] " +
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    `<< /Type /Font /Subtype /TrueType /BaseFont /${font} /FirstChar 32 /LastChar 126 ` +
      `/Widths [${Array(95).fill(500).join(" ")}] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>`,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    `<< /Type /FontDescriptor /FontName /${font} /Flags 32 /FontBBox [-503 -250 1240 750] ` +
      "/ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 632 /StemV 80 >>",
  ];
  let pdf = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) pdf += `${String(at).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}
