-- Invitations to team workspaces. The token is mailed and never stored: only its SHA-256 hash.
-- An invitation stays as a row after it is used, so a second click on the link can say what
-- happened to it; `status` moves from 'pending' to exactly one of the others.
CREATE TABLE workspace_invitations (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'member', 'viewer')),
  token_hash TEXT NOT NULL,
  invited_by TEXT REFERENCES users (id) ON DELETE SET NULL,
  inviter_name TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'declined', 'revoked', 'replaced')),
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  responded_at BIGINT
);
CREATE UNIQUE INDEX workspace_invitations_token ON workspace_invitations (token_hash);
-- One usable invitation per address and workspace: a new one replaces the old.
CREATE UNIQUE INDEX workspace_invitations_pending ON workspace_invitations (workspace_id, email_key) WHERE status = 'pending';
