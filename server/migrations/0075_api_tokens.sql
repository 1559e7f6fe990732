-- Personal API tokens for scripts and other tools. The token is shown once and never stored:
-- only its SHA-256 hash (the token is 32 random bytes, so a slow hash adds nothing). `scopes` is
-- 'read' or 'read write'; a token with a workspace acts in that workspace only. Revoking deletes
-- the row, and every request looks the hash up, so a revoked token stops working at once in
-- every copy of the service. `last_used_at` is written at most about once a minute.
CREATE TABLE api_tokens (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  scopes TEXT NOT NULL CHECK (scopes IN ('read', 'read write')),
  workspace_id TEXT REFERENCES workspaces (id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  last_used_at BIGINT,
  expires_at BIGINT
);
CREATE UNIQUE INDEX api_tokens_hash ON api_tokens (token_hash);
CREATE INDEX api_tokens_user ON api_tokens (user_id, created_at);

-- One secret calendar address per person. Like API tokens, only the hash of its token is kept;
-- a new address replaces the old. `workspace_ids` is the JSON array of the workspaces it shows.
CREATE TABLE calendar_feeds (
  user_id TEXT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL,
  workspace_ids TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX calendar_feeds_hash ON calendar_feeds (token_hash);
