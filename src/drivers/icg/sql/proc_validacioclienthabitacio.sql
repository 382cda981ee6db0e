CREATE PROCEDURE [dbo].[ValidacioClientHabitacio]
    @hab varchar(10), @cognom varchar(50), @registrado varchar(3) OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    IF EXISTS (SELECT 1 FROM dbo.OCUPANTSRESERVA
               WHERE HABITACION = @hab AND FECHAENTRADA <= GETDATE() AND FECHASALIDA >= GETDATE()
                 AND NOMPERSONA LIKE '%' + @cognom + '%')
        SET @registrado = '1';
    ELSE
        SET @registrado = '0';
END
