/** Puts the happy-dom page on `url`, so relative requests and cookies behave as on the service. */
export function setPageUrl(url: string): void {
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(url);
}
