-- Short-lived passes with which the service's own renderer opens the printable report. Only the
-- SHA-256 of each token is kept; a pass names exactly what it may show.
CREATE TABLE report_pdf_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  entry_ids TEXT NOT NULL,
  from_ms BIGINT NOT NULL,
  to_ms BIGINT NOT NULL,
  time_zone TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  used_at BIGINT
);
CREATE INDEX report_pdf_tokens_expiry ON report_pdf_tokens (expires_at);
