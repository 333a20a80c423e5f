// Offers a text as a file download through a Blob address and a transient link. In the shipped program the
// window refuses the blob: navigation (it stays on the app's own pages), so nothing is saved there; where
// navigation is free, WebKit saves the file into the user's download folder without asking.
export function downloadTextFile(text: string, fileName: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // Revoked a little later: a download that starts asynchronously still needs the address.
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  }
}
