SET NOCOUNT ON;
DECLARE @result int;
EXEC @result = [KESTROWIN].[dbo].[%1] %2;
SELECT @result AS result;
