-- Billed time is rounded per entry by a rule of the workspace, which a project may override
-- ('none' there turns rounding off for that project). Stored times never change.
ALTER TABLE workspaces ADD COLUMN rounding_mode TEXT;
ALTER TABLE workspaces ADD COLUMN rounding_minutes INTEGER;
ALTER TABLE projects ADD COLUMN rounding_mode TEXT;
ALTER TABLE projects ADD COLUMN rounding_minutes INTEGER;
-- A printed report shows the figures as the report page showed them: rounded or as tracked.
ALTER TABLE report_pdf_tokens ADD COLUMN rounded INTEGER NOT NULL DEFAULT 1;
