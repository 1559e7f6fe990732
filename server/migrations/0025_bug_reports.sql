-- Bug reports sent from the pages, read by service administrators. A report goes with its
-- author's account.
CREATE TABLE bug_reports (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  description TEXT NOT NULL,
  page_url TEXT NOT NULL,
  clarity_session_url TEXT,
  created_at BIGINT NOT NULL
);
CREATE INDEX bug_reports_created ON bug_reports (created_at);
