-- The answers to writes sent with an Idempotency-Key, so a client that lost an answer can send
-- the request again without doing the change twice. A row is written in the same transaction as
-- the change it answers, and the primary key makes a second request with the same key wait for
-- the first and then fail instead of running. Rows older than a day count as gone and are deleted
-- by later writes.
CREATE TABLE idempotency_keys (
  user_id TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  status INTEGER NOT NULL,
  content_type TEXT NOT NULL,
  headers TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, idempotency_key)
);
CREATE INDEX idempotency_keys_created ON idempotency_keys (created_at);
