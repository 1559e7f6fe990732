// Hands content to the window as a download. In a browser that is the download bar; in the
// desktop shell the window asks where to save it with its save dialog.
export function downloadFile(content: BlobPart, fileName: string, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([content], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The desktop window's engine reads the file only once its save dialog has started the
    // download, after this click returns: the address is released a little later, not at once.
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  }
}
